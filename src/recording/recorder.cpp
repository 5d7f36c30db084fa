/*
 * Takes save and record orders from the calling thread and carries them out on a worker thread,
 * which steps one song copy per file being written. Orders cross over in the fields under the
 * mutex, and the bell wakes the worker to collect them. Each pass of Run collects the orders,
 * opens the recording's next file, watches the tapes, steps the jobs, sets the positions to wake
 * at, tells the news and sleeps. The jobs and the recording being followed live in Run itself, so
 * stepping them needs no lock.
 */
#include "recording/recorder.h"

#include <algorithm>
#include <utility>

namespace sonavire::recording {
namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

// Two songs saved and one failed give songs 3, saved 2 and failed 1: "Saved 2 songs; 1 was not: "
// and the reason. The last failure and the last path win.
RecorderNews NewsOfMany(const std::vector<RecorderNews>& news) {
  if (news.size() == 1) return news.front();
  RecorderNews told;
  told.songs = 0;
  int saved = 0;
  const RecorderNews* failure = nullptr;
  for (const RecorderNews& item : news) {
    told.songs += item.songs;
    if (item.failed) {
      failure = &item;
    } else {
      saved += item.songs;
      told.path = item.path;
    }
  }
  const int failed = told.songs - saved;
  told.failed = failure != nullptr;
  if (failure == nullptr)
    told.text =
        "Saved " + std::to_string(saved) + " songs, the last " + Quoted(told.path.stem().string()) + ".";
  else if (saved == 0)
    told.text = std::to_string(failed) + " songs were not saved. The last: " + failure->text;
  else
    told.text = "Saved " + std::to_string(saved) + (saved == 1 ? " song; " : " songs; ") +
                std::to_string(failed) + (failed == 1 ? " was" : " were") + " not: " + failure->text;
  return told;
}

Recorder::Recorder(NewsListener on_news)
    : on_news_(std::move(on_news)), thread_("recorder", [this](std::stop_token stop) { Run(stop); }) {}

Recorder::~Recorder() {
  // The stop rings the bell through the StopWake in Run; Join then waits out one last pass, which
  // also takes orders still queued.
  thread_.RequestStop();
  thread_.Join();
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
    // An order not yet collected is replaced, and a pending stop is cleared, since Run ends the
    // old recording for a new order anyway.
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
    // Run handles a stop before a new order, so an order left here would start recording after the
    // stop.
    record_.reset();
    stop_recording_ = true;
  }
  recording_ = false;
  bell_->Ring();
}

void Recorder::Tell(std::vector<RecorderNews> news) {
  if (news.empty() || !on_news_) return;
  on_news_(news.size() == 1 ? news.front() : NewsOfMany(news));
}

void Recorder::Follow(std::list<Job>& jobs, Following& following) {
  if (following.job != nullptr || following.given_up) return;
  const RecordOrder& order = following.order;
  std::optional<engine::TapeMark> mark = order.tape->MarkFrom(following.next);
  if (!mark) return;
  SongOrder song{order.tape, std::move(*mark), order.station, order.music, true};
  jobs.push_back(Job{order.tape, nullptr, std::move(song), true, false});
  // The pointer stays good while other jobs come and go, because list elements do not move.
  following.job = &jobs.back();
}

bool Recorder::StepAll(std::list<Job>& jobs, Following* following, std::vector<RecorderNews>& news) {
  bool recorded_over = false;
  for (auto job = jobs.begin(); job != jobs.end();) {
    bool over = false;
    try {
      if (!job->copy) {
        // When the constructor throws, the reset below is not reached, so job->order is still
        // there for its offset to be read further down.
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
      // For a file whose last song is marked at 5000, next becomes 5001, so the same mark is not
      // found again.
      if (following != nullptr && following->job == &*job) {
        // The next file begins with the title after the last song this one holds.
        following->next = (job->copy ? job->copy->through() : job->order->mark.offset) + 1;
        // Not opened: the stream's format (or the folder) fails every song alike.
        following->given_up = !job->copy;
        // Cleared before the erase below, which would leave it dangling.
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
  // Bytes before a song's mark are scanned too, to find its first frame.
  constexpr uint64_t kBefore = 64 * 1024;
  // Stops at 0 rather than wrapping: 100000 gives 34464, 50000 gives 0. The distance exceeds
  // SongCopy's own lead-in, so the bytes it starts with are asked for.
  const auto before = [](uint64_t offset) { return offset > kBefore ? offset - kBefore : 0; };
  Wants wants;
  const auto want = [&wants](const std::shared_ptr<const engine::SongTape>& tape, uint64_t wake,
                             uint64_t keep) {
    // One entry per tape, with the lowest of each position, so the neediest job decides.
    for (Want& held : wants)
      if (held.tape == tape) {
        held.wake = std::min(held.wake, wake);
        held.keep = std::min(held.keep, keep);
        return;
      }
    wants.push_back(Want{tape, wake, keep});
  };
  for (const Job& job : jobs) {
    if (job.copy)
      want(job.tape, job.copy->Wanted(), job.copy->reading());
    else
      want(job.tape, UINT64_MAX, before(job.order->mark.offset));
  }
  // Titles and the finish: when the recording's next file is due.
  if (following != nullptr) want(following->order.tape, UINT64_MAX, before(following->next));
  return wants;
}

void Recorder::Watch(const Wants& wants, bool precise) {
  for (const Want& want : wants) {
    const bool watched = std::find(watched_.begin(), watched_.end(), want.tape) != watched_.end();
    if (precise || !watched) want.tape->Watch(bell_, precise ? want.wake : UINT64_MAX, want.keep);
    if (!watched) watched_.push_back(want.tape);
  }
  if (!precise) return;
  // Only a precise call lets tapes go; until then one stays watched though its job has ended.
  std::erase_if(watched_, [&](const std::shared_ptr<const engine::SongTape>& tape) {
    const bool wanted =
        std::any_of(wants.begin(), wants.end(), [&](const Want& want) { return want.tape == tape; });
    if (!wanted) tape->Unwatch(bell_);
    return !wanted;
  });
}

void Recorder::Run(const std::stop_token& stop) noexcept {
  const engine::StopWake rung(stop, [bell = bell_] { bell->Ring(); });
  std::list<Job> jobs;
  std::unique_ptr<Following> following;
  while (true) {
    std::vector<SongOrder> saves;
    std::optional<RecordOrder> record;
    bool stop_recording = false;
    bool quit = false;
    {
      std::lock_guard lock(mutex_);
      saves = std::move(saves_);
      saves_.clear();
      record = std::move(record_);
      // A moved-from optional still holds a value; without the reset the next pass would start the
      // same recording again.
      record_.reset();
      stop_recording = std::exchange(stop_recording_, false);
      quit = stop.stop_requested();
    }
    std::vector<RecorderNews> news;
    try {
      if (following && (stop_recording || record || quit)) {
        // The song under way gets a file of what there is: a recording stopped now still
        // gets the song it was in.
        Follow(jobs, *following);
        if (following->job != nullptr) following->job->cut = true;
        // The cut job stays in the list and is finished by StepAll below, no longer tied to a
        // recording.
        following.reset();
      }
      if (record) {
        following = std::make_unique<Following>();
        following->order = std::move(*record);
        const engine::TapeMark& current = following->order.current;
        // With the current song at 7000, 7000 records it too, while 7001 waits for the next title.
        following->next = following->order.keep_partial ? current.offset : current.offset + 1;
      }
      for (SongOrder& order : saves) {
        // Copied first, as the order is moved into the job that also needs the tape.
        std::shared_ptr<const engine::SongTape> tape = order.tape;
        jobs.push_back(Job{std::move(tape), nullptr, std::move(order), false, quit});
      }
      if (quit)
        for (Job& job : jobs) job.cut = true;

      // Until the recording's next file is not due yet.
      do {
        // Repeated after each finished file, because the next title may be on the tape already.
        if (following) Follow(jobs, *following);
        // Watched before they are read: whatever comes after rings.
        Watch(WantsOf(jobs, following.get()), false);
      } while (StepAll(jobs, following.get(), news));
      Watch(WantsOf(jobs, following.get()), true);
    } catch (const std::exception& error) {
      // std::bad_alloc outside a song's copy: told, and the work goes on.
      news.push_back(RecorderNews{true, error.what(), {}});
    }
    // Told before the check for quitting, so the files finished by the last pass are reported too.
    Tell(std::move(news));
    if (quit) break;
    bell_->Wait();
  }
  for (const auto& tape : watched_) tape->Unwatch(bell_);
}

}  // namespace sonavire::recording
