#pragma once
// Saves songs from stream tapes on a thread of its own, so neither the window nor the
// engine ever waits for the disk: "save this song" (one song, written once its title
// changes) and recording (every song in turn, split where the titles change).
//
// Each song goes to <music>/Sonavire/<station>/<Artist - Title>.<ext> (see SongCopy and
// SongFile). What happens is told through the news listener, on the recorder's thread:
// a song saved (with its path, and whether its beginning was missing or its end cut
// short) or why one could not be (the disk full, a folder that cannot be written, ...):
// its file is removed then, and the stream plays on regardless.
//
// Threads: construct, call and destroy on one thread (the window's). The destructor
// finishes the files being written with what their tapes hold and joins the thread.

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/song_copy.h"

namespace sonavire::recording {

struct RecorderNews {
  bool failed = false;
  std::string text;                // a sentence for the status bar
  std::filesystem::path path;      // the file saved; empty when failed
};

struct RecordOrder {
  std::shared_ptr<const engine::SongTape> tape;
  engine::TapeMark current;        // the song heard when recording began
  bool keep_partial = false;       // record that song too, from what the tape holds
  std::string station;
  std::filesystem::path music;
};

class Recorder {
 public:
  using NewsListener = std::function<void(const RecorderNews& news)>;
  // on_news runs on the recorder's thread; it must not call the recorder.
  // poll: how often files being written take what their tapes have brought.
  explicit Recorder(NewsListener on_news, std::chrono::milliseconds poll = std::chrono::milliseconds(100));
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
  struct Following {
    RecordOrder order;
    uint64_t next = 0;                // songs from this mark position on are recorded
    SongCopy* copy = nullptr;         // the song being recorded, in copies_
  };
  struct Job {
    std::unique_ptr<SongCopy> copy;   // null until opened
    std::optional<SongOrder> order;   // to open
    bool recorded = false;            // of the recording
    bool cut = false;                 // finish now with what it has
  };

  void Run() noexcept;
  void StepAll(std::list<Job>& jobs);
  void Follow(std::list<Job>& jobs, Following& following);
  void Tell(bool failed, std::string text, std::filesystem::path path = {});
  void Complete(Job& job);

  const NewsListener on_news_;
  const std::chrono::milliseconds poll_;
  bool recording_ = false;  // owner's thread

  std::mutex mutex_;  // everything below
  std::condition_variable wake_;
  std::vector<SongOrder> saves_;
  std::optional<RecordOrder> record_;
  bool stop_recording_ = false;
  bool quit_ = false;

  std::thread thread_;  // last
};

}  // namespace sonavire::recording
