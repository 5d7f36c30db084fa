/*
 * Runs one worker thread that turns orders into song files. The owner's methods only leave an
 * order under the mutex and wake the worker; Run takes all that is waiting at once, releases the
 * lock, then steps each open SongCopy, so no disk write holds up the owner. A job ends in Complete
 * or in the catch block, and both report through Tell.
 */
#include "recording/recorder.h"

#include <pthread.h>

#include <utility>

namespace sonavire::recording {

// The thread starts last, when the members Run uses are already built.
Recorder::Recorder(NewsListener on_news, std::chrono::milliseconds poll)
    : on_news_(std::move(on_news)), poll_(poll), thread_([this] { Run(); }) {}

Recorder::~Recorder() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Recorder::Save(SongOrder order) {
  {
    std::lock_guard lock(mutex_);
    saves_.push_back(std::move(order));
  }
  wake_.notify_all();
}

void Recorder::Record(RecordOrder order) {
  {
    std::lock_guard lock(mutex_);
    // Replaces an order the worker has not taken yet; Run ends the old recording when it sees the
    // new one.
    record_ = std::move(order);
    stop_recording_ = false;
  }
  recording_ = true;
  wake_.notify_all();
}

void Recorder::StopRecording() {
  if (!recording_) return;
  {
    std::lock_guard lock(mutex_);
    // Without this an order not yet taken would start after the stop.
    record_.reset();
    stop_recording_ = true;
  }
  recording_ = false;
  wake_.notify_all();
}

void Recorder::Tell(bool failed, std::string text, std::filesystem::path path) {
  if (on_news_) on_news_(RecorderNews{failed, std::move(text), std::move(path)});
}

void Recorder::Complete(Job& job) {
  SongCopy& copy = *job.copy;
  // May throw; then nothing is told as saved and Run reports the failure.
  std::filesystem::path path = copy.Finish();
  std::string text = "Saved \"" + copy.name() + "\"";
  if (copy.partial()) text += " without its beginning";
  if (copy.cut_short()) text += copy.partial() ? " and cut short" : " cut short";
  text += ".";
  Tell(false, std::move(text), std::move(path));
}

void Recorder::Run() noexcept {
  pthread_setname_np(pthread_self(), "recorder");  // as top -H and debuggers show it
  // A list, because recorded points into it and must survive other jobs being added or erased.
  std::list<Job> jobs;
  std::optional<RecordOrder> following;
  uint64_t next = 0;            // of the recording: songs from this position on
  Job* recorded = nullptr;      // of the recording: the song being written, in jobs
  while (true) {
    std::vector<SongOrder> saves;
    std::optional<RecordOrder> record;
    bool stop = false;
    bool quit = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, poll_, [&] { return quit_ || !saves_.empty() || record_ || stop_recording_; });
      saves = std::move(saves_);
      saves_.clear();
      record = std::move(record_);
      // A moved-from optional still holds a value; without the reset the wait would return at once
      // and the same order be taken again.
      record_.reset();
      stop = std::exchange(stop_recording_, false);
      quit = quit_;
    }
    // The song under way first: a recording stopped now still gets the song it was in.
    if (following && recorded == nullptr) {
      for (const engine::TapeMark& mark : following->tape->Marks()) {
        if (mark.offset < next) continue;
        jobs.push_back(Job{nullptr, SongOrder{following->tape, mark, following->station, following->music}, true, false});
        recorded = &jobs.back();
        // One past the mark, so the next search finds the following song and not this one again.
        next = mark.offset + 1;
        break;
      }
    }
    if (stop || record || quit) {
      if (recorded != nullptr) recorded->cut = true;
      recorded = nullptr;
      following.reset();
    }
    if (record) {
      following.emplace(std::move(*record));
      // With the current song at 5000, keep_partial starts at 5000 and includes it; otherwise 5001
      // passes it over.
      next = following->keep_partial ? following->current.offset : following->current.offset + 1;
    }
    for (SongOrder& order : saves) jobs.push_back(Job{nullptr, std::move(order), false, quit});
    if (quit)
      for (Job& job : jobs) job.cut = true;

    for (auto job = jobs.begin(); job != jobs.end();) {
      bool over = false;
      try {
        if (!job->copy) {
          job->copy = std::make_unique<SongCopy>(std::move(*job->order));
          job->order.reset();
        }
        // A song cut short still gets what its tape holds now.
        const bool whole = job->copy->Step();
        if (whole || job->cut) {
          over = true;
          Complete(*job);
        }
      } catch (const std::exception& error) {
        over = true;
        Tell(true, error.what());
      }
      if (over) {
        // Cleared before the erase leaves it dangling; it also lets the next turn look for the
        // following song.
        if (&*job == recorded) recorded = nullptr;
        job = jobs.erase(job);
      } else {
        ++job;
      }
    }
    // Each job was cut above, so the loop has already ended them all.
    if (quit) break;
  }
}

}  // namespace sonavire::recording
