#pragma once
// Saves songs from stream tapes on a thread of its own, so neither the window nor the
// engine ever waits for the disk: "save this song" (one song, written once its title
// changes) and recording (every song in turn, split where the titles change).
//
// Each song goes to <music>/Sonavire/<station>/<Artist - Title>.<ext> (see SongCopy and
// SongFile). What happens is told through the news listener, on the recorder's thread:
// a song saved (with its path, and whether its beginning was missing or its end cut
// short) or why one could not be (the disk full, a folder that cannot be written, ...):
// its file is removed then, and the stream plays on regardless. What one pass over the
// work brings is told in one piece of news (several songs are counted in one sentence).
//
// Recording joins a song shorter than kShortestSong to the next one, in one file named
// after the last title it holds (see SongCopy): a title sent just before the real one
// ("Artist - ", an announcement), a jingle's, or a station changing its title many times
// a second would otherwise make a file each, of a second or of a few bytes. "Save this
// song" saves the song asked for, however short.
//
// The thread sleeps while nothing is saved or recorded, without a timeout; while it
// works, it sleeps until a tape it reads has grown as far as it needs, got a title or
// was finished (SongTape::Watch), or a call brings work. The tapes keep what it has yet to
// read for it, within their limits, so a recorder behind the song heard loses nothing.
//
// Threads: construct, call and destroy on one thread (the window's). The destructor
// finishes the files being written with what their tapes hold and joins the thread.

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/worker_thread.h"
#include "recording/song_copy.h"

namespace sonavire::recording {

struct RecorderNews {
  bool failed = false;         // a song (or, for several, one of them) was not saved
  std::string text;            // a sentence for the status bar
  std::filesystem::path path;  // the file saved (the last of several); empty when none
  int songs = 1;               // how many songs the news tells of
};

// One piece of news for several (at least one), for the status bar: "Saved 3 songs, the
// last "<file name>".", or how many were not saved and the last reason why.
RecorderNews NewsOfMany(const std::vector<RecorderNews>& news);

struct RecordOrder {
  std::shared_ptr<const engine::SongTape> tape;
  engine::TapeMark current;   // the song heard when recording began
  bool keep_partial = false;  // record that song too, from what the tape holds
  std::string station;
  std::filesystem::path music;
};

class Recorder {
 public:
  using NewsListener = std::function<void(const RecorderNews& news)>;
  // on_news runs on the recorder's thread; it must not call the recorder.
  explicit Recorder(NewsListener on_news);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Saves the song of order.mark once it is whole (or its tape is finished).
  void Save(SongOrder order);
  // Records every song of order.tape from now on, replacing the recording under way,
  // whose file is finished with what it has.
  void Record(RecordOrder order);
  // Ends the recording; its file is finished with what it has. Nothing when none.
  void StopRecording();
  bool recording() const { return recording_; }

 private:
  struct Job {
    std::shared_ptr<const engine::SongTape> tape;
    std::unique_ptr<SongCopy> copy;  // null until opened
    std::optional<SongOrder> order;  // to open
    bool recorded = false;           // of the recording
    bool cut = false;                // finish now with what it has
  };
  struct Following {
    RecordOrder order;
    uint64_t next = 0;      // songs from this mark position on are recorded
    Job* job = nullptr;     // the file being written, in jobs
    bool given_up = false;  // its songs cannot be cut: told once, not tried again
  };
  // The tapes read, each with the position whose byte would bring work and where the
  // bytes still to be read begin.
  struct Want {
    std::shared_ptr<const engine::SongTape> tape;
    uint64_t wake = UINT64_MAX;
    uint64_t keep = UINT64_MAX;
  };
  using Wants = std::vector<Want>;

  void Run(const std::stop_token& stop) noexcept;
  // Opens the recording's next file when none is being written and a title has come.
  void Follow(std::list<Job>& jobs, Following& following);
  // Steps every job; true when the recording's file was finished.
  bool StepAll(std::list<Job>& jobs, Following* following, std::vector<RecorderNews>& news);
  Wants WantsOf(const std::list<Job>& jobs, const Following* following) const;
  // Watches the tapes of wants (precise: at their positions; else new ones for titles and
  // the finish only) and, when precise, no others.
  void Watch(const Wants& wants, bool precise);
  void Tell(std::vector<RecorderNews> news);

  const NewsListener on_news_;
  const std::shared_ptr<engine::TapeBell> bell_ = std::make_shared<engine::TapeBell>();
  bool recording_ = false;                                        // owner's thread
  std::vector<std::shared_ptr<const engine::SongTape>> watched_;  // recorder's thread

  std::mutex mutex_;  // everything below
  std::vector<SongOrder> saves_;
  std::optional<RecordOrder> record_;
  bool stop_recording_ = false;

  engine::WorkerThread thread_;  // last
};

}  // namespace sonavire::recording
