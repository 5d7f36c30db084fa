#include "recording/recorder.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace sonavire::recording {
namespace {

// Whether the audio from the mark `start` to position `end` (where the mark that came
// at `end_arrived` begins, when one did) lasts kShortestSong.
bool LastsLongEnough(const engine::TapeMark& start, uint64_t end,
                     std::optional<std::chrono::steady_clock::time_point> end_arrived, uint64_t byte_rate) {
  if (byte_rate > 0)
    return end > start.offset && end - start.offset >= byte_rate * static_cast<uint64_t>(kShortestSong.count());
  return end_arrived && *end_arrived - start.arrived >= kShortestSong;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

Recorder::Recorder(NewsListener on_news) : on_news_(std::move(on_news)), thread_([this] { Run(); }) {}

Recorder::~Recorder() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  bell_->Ring();
  thread_.join();
}

void Recorder::Save(SongOrder order) {
  {
    std::lock_guard lock(mutex_);
    saves_.push_back(std::move(order));
  }
  bell_->Ring();
}

void Recorder::Record(RecordOrder order) {
  {
    std::lock_guard lock(mutex_);
    record_ = std::move(order);
    stop_recording_ = false;
  }
  recording_ = true;
  bell_->Ring();
}

void Recorder::StopRecording() {
  if (!recording_) return;
  {
    std::lock_guard lock(mutex_);
    record_.reset();
    stop_recording_ = true;
  }
  recording_ = false;
  bell_->Ring();
}

void Recorder::Tell(std::vector<RecorderNews> news) {
  if (news.empty() || !on_news_) return;
  if (news.size() == 1) {
    on_news_(news.front());
    return;
  }
  RecorderNews told;
  told.songs = static_cast<int>(news.size());
  int saved = 0;
  const RecorderNews* failure = nullptr;
  for (const RecorderNews& item : news) {
    if (item.failed) {
      failure = &item;
    } else {
      ++saved;
      told.path = item.path;
    }
  }
  const int failed = told.songs - saved;
  told.failed = failed > 0;
  if (failed == 0)
    told.text = "Saved " + std::to_string(saved) + " songs, the last " + Quoted(told.path.stem().string()) + ".";
  else if (saved == 0)
    told.text = std::to_string(failed) + " songs were not saved. The last: " + failure->text;
  else
    told.text = "Saved " + std::to_string(saved) + " songs; " + std::to_string(failed) +
                (failed == 1 ? " was" : " were") + " not: " + failure->text;
  on_news_(told);
}

void Recorder::Open(std::list<Job>& jobs, Following& following, bool cut) {
  const RecordOrder& order = following.order;
  engine::TapeMark mark{following.start->offset, following.last->title, following.start->first,
                        following.start->arrived};
  SongOrder song{order.tape, std::move(mark), order.station, order.music, following.last->offset};
  jobs.push_back(Job{order.tape, nullptr, std::move(song), true, cut});
  following.job = &jobs.back();
  following.start.reset();
  following.last.reset();
}

void Recorder::Gather(std::list<Job>& jobs, Following& following, bool closing) {
  if (following.job != nullptr) return;
  const engine::SongTape& tape = *following.order.tape;
  if (!following.start) {
    following.start = tape.MarkFrom(following.next);
    if (!following.start) return;
    following.last = following.start;
  }
  const uint64_t rate = tape.byte_rate();
  while (true) {
    // Read before the marks: a mark that comes after is found by the next pass.
    const bool finished = tape.finished();
    std::optional<engine::TapeMark> after = tape.MarkFrom(following.last->offset + 1);
    if (after) {
      if (LastsLongEnough(*following.start, after->offset, after->arrived, rate)) {
        following.next = after->offset;
        Open(jobs, following, closing);
        return;
      }
      following.last = std::move(after);  // too short: joined to this one
      continue;
    }
    // The last title so far: its song is begun once it is long enough whatever follows.
    const bool long_enough = rate > 0 && LastsLongEnough(*following.start, tape.end(), std::nullopt, rate);
    if (long_enough || closing || finished) {
      following.next = following.last->offset + 1;
      Open(jobs, following, closing);
    }
    return;
  }
}

bool Recorder::StepAll(std::list<Job>& jobs, Following* following, std::vector<RecorderNews>& news) {
  bool recorded_over = false;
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
        SongCopy& copy = *job->copy;
        std::filesystem::path path = copy.Finish();
        std::string text = "Saved \"" + copy.name() + "\"";
        if (copy.partial()) text += " without its beginning";
        if (copy.cut_short()) text += copy.partial() ? " and cut short" : " cut short";
        text += ".";
        news.push_back(RecorderNews{false, std::move(text), std::move(path)});
      }
    } catch (const std::exception& error) {
      over = true;
      news.push_back(RecorderNews{true, error.what(), {}});
    }
    if (over) {
      if (following != nullptr && following->job == &*job) {
        following->job = nullptr;
        recorded_over = true;
      }
      job = jobs.erase(job);
    } else {
      ++job;
    }
  }
  return recorded_over;
}

Recorder::Wants Recorder::WantsOf(const std::list<Job>& jobs, const Following* following) const {
  Wants wants;
  const auto want = [&wants](const std::shared_ptr<const engine::SongTape>& tape, uint64_t position) {
    for (auto& [held, at] : wants)
      if (held == tape) {
        at = std::min(at, position);
        return;
      }
    wants.emplace_back(tape, position);
  };
  for (const Job& job : jobs) want(job.tape, job.copy ? job.copy->Wanted() : UINT64_MAX);
  if (following != nullptr) {
    uint64_t position = UINT64_MAX;  // titles and the finish: when the next file is due
    const uint64_t rate = following->order.tape->byte_rate();
    if (following->job == nullptr && following->start && rate > 0)
      position = following->start->offset + rate * static_cast<uint64_t>(kShortestSong.count()) - 1;
    want(following->order.tape, position);
  }
  return wants;
}

void Recorder::Watch(const Wants& wants, bool precise) {
  for (const auto& [tape, position] : wants) {
    const bool watched = std::find(watched_.begin(), watched_.end(), tape) != watched_.end();
    if (precise || !watched) tape->Watch(bell_, precise ? position : UINT64_MAX);
    if (!watched) watched_.push_back(tape);
  }
  if (!precise) return;
  std::erase_if(watched_, [&](const std::shared_ptr<const engine::SongTape>& tape) {
    const bool wanted = std::any_of(wants.begin(), wants.end(), [&](const auto& want) { return want.first == tape; });
    if (!wanted) tape->Unwatch(bell_);
    return !wanted;
  });
}

void Recorder::Run() noexcept {
  pthread_setname_np(pthread_self(), "recorder");  // as top -H and debuggers show it
  std::list<Job> jobs;
  std::unique_ptr<Following> following;
  while (true) {
    std::vector<SongOrder> saves;
    std::optional<RecordOrder> record;
    bool stop = false;
    bool quit = false;
    {
      std::lock_guard lock(mutex_);
      saves = std::move(saves_);
      saves_.clear();
      record = std::move(record_);
      record_.reset();
      stop = std::exchange(stop_recording_, false);
      quit = quit_;
    }
    std::vector<RecorderNews> news;
    try {
      if (following && (stop || record || quit)) {
        // The songs under way get a file of what there is: a recording stopped now still
        // gets the song it was in.
        Gather(jobs, *following, true);
        if (following->job != nullptr) following->job->cut = true;
        following.reset();
      }
      if (record) {
        following = std::make_unique<Following>();
        following->order = std::move(*record);
        const engine::TapeMark& current = following->order.current;
        following->next = following->order.keep_partial ? current.offset : current.offset + 1;
      }
      for (SongOrder& order : saves) {
        std::shared_ptr<const engine::SongTape> tape = order.tape;
        jobs.push_back(Job{std::move(tape), nullptr, std::move(order), false, quit});
      }
      if (quit)
        for (Job& job : jobs) job.cut = true;

      // Until the recording's next file is not due yet.
      do {
        if (following) Gather(jobs, *following, false);
        // Watched before they are read: whatever comes after rings.
        Watch(WantsOf(jobs, following.get()), false);
      } while (StepAll(jobs, following.get(), news));
      Watch(WantsOf(jobs, following.get()), true);
    } catch (const std::exception& error) {
      // std::bad_alloc outside a song's copy: told, and the work goes on.
      news.push_back(RecorderNews{true, error.what(), {}});
    }
    Tell(std::move(news));
    if (quit) break;
    bell_->Wait();
  }
  for (const auto& tape : watched_) tape->Unwatch(bell_);
}

}  // namespace sonavire::recording
