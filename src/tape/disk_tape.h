#pragma once
// The tape on disk: every audio byte of one stream, kept in a file for as long as its
// limits allow, so that playback can pause, go back and catch up.
//
// Positions are the tape's own: the bytes appended before, from 0. The file is a ring of
// `capacity` bytes: position P lives at file offset P mod capacity, and the tape holds the
// span [start, end). The oldest bytes give way first: to the capacity, which is the
// smallest of limits.max_bytes and limits.free_percent % of the free space (statvfs, when the
// tape is made); and to limits.max_duration of media time, measured by the index points
// the writer adds (bytes before the first point at most max_duration older than the
// newest point go).
//
// In memory beside the file, bounded by themselves (tape_index.h): title marks, gap marks
// and the index of media times, trimmed with the span. The bytes are never in memory but
// in the reader's own buffer (pread): memory does not grow with the tape's length.
//
// The file is "tape-<pid>-<n>.raw" in the tape folder (tape_folder.h), mode 0600, locked
// (flock, exclusive) while the tape lives, and removed when it goes; making a tape first
// sweeps the files a crash left behind.
//
// Failures are said once and never corrupt what is held:
// - The disk fills, or the file may grow no more (ENOSPC, EFBIG, any failed write): the
//   tape turns itself off. The Append that found it returns kTurnedOff, failure() says
//   why; every Append after returns kOff at once. Readers still read what is held and
//   then get kEnded. (A file-size limit, RLIMIT_FSIZE, gives EFBIG only where SIGXFSZ is
//   ignored; by default that signal ends the program, which the tape leaves to it.)
// - The file is removed or cut short under us (seen by the writer before each write and
//   by readers after each read, by its link count and size): the tape turns off the same
//   way, and readers get kFailed with the failure in place of bytes that may be wrong.
//
// Threads: one writer (Append, AddTime, AddTitle, AddGap, Finish on the source's thread,
// one at a time); readers on any threads, any number, each at a position of its own
// (Read, WaitFor, Watch and the lookups). Never on the sound device's thread: reads and
// writes go to the disk. One mutex inside, never held during disk I/O or a call out but a
// TapeBell's Ring; the writer moves the start past the bytes it is about to overwrite
// before it writes, and a reader checks the start again after reading, so it never hands
// out bytes overwritten under it. Throws: Create EngineError (the folder or the file
// cannot be had, or too little free space) and std::bad_alloc; Read, Watch and the
// lookups std::bad_alloc; nothing else throws (Append and the marks swallow even
// bad_alloc: a mark is then lost).
// The tape outlives its readers (its owner holds it, e.g. in a shared_ptr).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "error/engine_error.h"
#include "tape/song_tape.h"
#include "tape/tape_index.h"

namespace sonavire::engine {

struct DiskTapeLimits {
  std::chrono::milliseconds max_duration = std::chrono::minutes(120);  // of media time
  uint64_t max_bytes = uint64_t{1} << 30;                              // of the file
  unsigned free_percent = 10;         // of the free space when the tape is made, at most
  uint64_t min_bytes = 1 << 20;       // less room than this, and no tape is made
  uint64_t max_mark_bytes = 1 << 20;  // what title and gap marks cost in memory, at most
};

struct DiskTapeRead {
  enum class Status {
    kRead,        // size bytes from `from` are in the buffer
    kNothingYet,  // nothing at `from` yet: wait (WaitFor, Watch) and read again
    kEnded,       // nothing at `from`, and nothing more will come (finished or turned off)
    kFailed,      // the file was lost under us: failure says how; nothing was read
  };
  Status status = Status::kNothingYet;
  uint64_t from = 0;  // where the bytes begin: the position asked, or the start (moved)
  size_t size = 0;
  bool moved = false;  // the position asked is older than the tape holds: from is the start
  Failure failure;     // for kFailed
};

enum class AppendOutcome {
  kTaped,
  kTurnedOff,  // this Append found the failure that turned the tape off (see failure())
  kOff,        // the tape was off already (or finished): refused
};

class DiskTape {
 public:
  // Makes a tape in the folder at folder_path (tape_folder.h), sweeping leftovers first.
  static std::unique_ptr<DiskTape> Create(const std::string& folder_path, DiskTapeLimits limits = {});
  ~DiskTape();
  DiskTape(const DiskTape&) = delete;
  DiskTape& operator=(const DiskTape&) = delete;

  // Writer. Bytes at end(). Bytes beyond the capacity of one call: only the last ones are
  // held (the span moves past the others).
  AppendOutcome Append(std::span<const uint8_t> bytes);
  // Writer. The audio at position has media time media_ms. Kept when position is in
  // [start, end] and the point is later than the last (tape_index.h); trims the span to
  // limits.max_duration. Returns whether it was kept.
  bool AddTime(uint64_t position, uint64_t media_ms);
  // Writer. A title begins at position, or the stream was broken off and joined again
  // just before position. Positions at or after start (and the last mark's of its kind).
  bool AddTitle(uint64_t position, std::string title);
  bool AddGap(uint64_t position, std::string reason);
  // Writer. No more bytes will come (the station stopped): readers at the end get kEnded.
  void Finish();

  // Any reader: up to into.size() bytes from position on (see DiskTapeRead).
  DiskTapeRead Read(uint64_t position, std::span<uint8_t> into) const;
  // Until bytes after position are held, the tape ends (finished, off or failed), or
  // deadline passes.
  void WaitFor(uint64_t position, std::chrono::steady_clock::time_point deadline) const;
  // Rings bell once bytes after position are held, and when the tape ends; replaces what
  // was asked for the bell before (weak reference). A reader on a WorkerThread rings the
  // same bell from its stop callback. Unwatch: no more rings for it.
  void Watch(const std::shared_ptr<TapeBell>& bell, uint64_t position) const;
  void Unwatch(const std::shared_ptr<TapeBell>& bell) const;

  // The span held, [start, end).
  uint64_t start() const;
  uint64_t end() const;
  uint64_t capacity() const { return capacity_; }
  // Whether the tape still tapes (not turned off, not finished).
  bool taping() const;
  // Why the tape turned off, when it did.
  std::optional<Failure> failure() const;
  const std::string& path() const { return path_; }

  // Lookups over the span (see tape_index.h): the position to seek to for a media time
  // (never before start), the media time at a position, the title heard at a position,
  // and the marks held, oldest first.
  std::optional<uint64_t> PositionAt(uint64_t media_ms) const;
  std::optional<uint64_t> MediaTimeAt(uint64_t position) const;
  std::optional<TitleMark> TitleAt(uint64_t position) const;
  std::vector<TitleMark> Titles() const;
  std::vector<GapMark> Gaps() const;
  std::vector<TimePoint> Points() const;

 private:
  DiskTape(UniqueFd folder, UniqueFd file, std::string name, std::string path, uint64_t capacity,
           DiskTapeLimits limits);

  void MoveStartLocked(uint64_t start);
  void TurnOffLocked(Failure failure) const;
  // The failure the file's state shows when it is not what the tape wrote (removed, or
  // shorter than `expected`); none when it is.
  std::optional<Failure> CheckFile(uint64_t expected) const;
  bool PreadAll(uint64_t position, std::span<uint8_t> into, Failure& failure) const;
  bool PwriteAll(uint64_t position, std::span<const uint8_t> bytes, Failure& failure);
  void RingLocked() const;

  struct Watcher {
    std::weak_ptr<TapeBell> bell;
    uint64_t position = 0;
  };

  const UniqueFd folder_;
  const UniqueFd file_;
  const std::string name_;  // in folder_
  const std::string path_;
  const uint64_t capacity_;
  const DiskTapeLimits limits_;
  uint64_t written_ = 0;  // the writer's own end: bytes written to the file (writer only)

  mutable std::mutex mutex_;  // everything below
  mutable std::condition_variable grown_;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  TapeIndex index_;
  bool finished_ = false;
  mutable std::optional<Failure> failure_;  // the tape is off
  mutable bool failure_told_ = false;       // an Append has returned kTurnedOff
  mutable bool file_lost_ = false;          // the failure is the file's: nothing held is read
  mutable std::vector<Watcher> watchers_;
};

}  // namespace sonavire::engine
