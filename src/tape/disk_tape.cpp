/*
 * Keeps the most recent bytes of a stream in a ring file on disk, so that playback can go back in
 * time. Positions count bytes since the tape began and do not wrap; position % capacity_ gives the
 * place in the file. Create sizes the tape and opens a locked file; one writer then calls Append
 * and adds times, titles and gaps, while readers wait with WaitFor or a watched bell and call
 * Read. File reads and writes run without mutex_, which guards the span start_ to end_, so Append
 * moves the start before overwriting and Read checks it again afterwards.
 */
#include "tape/disk_tape.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "tape/tape_folder.h"

namespace sonavire::engine {
namespace {

std::atomic<unsigned> tape_counter{0};

std::string Megabytes(uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

Failure TapeFailure(std::string detail) { return Failure(ErrorCode::NotAvailable, std::move(detail)); }

Failure WriteFailure(int error, const std::string& path) {
  if (error == ENOSPC || error == EDQUOT)
    return TapeFailure("The disk is full: time shift stopped taping; what it holds can still be heard.");
  if (error == EFBIG)
    return TapeFailure(
        "The tape file may grow no larger: time shift stopped taping; what it holds can still be "
        "heard.");
  return TapeFailure("The tape file " + path + " cannot be written (" + std::strerror(error) +
                     "): time shift stopped taping.");
}

// Takes the tape's lock on a new file. A sweep that opened the file before we locked it
// may have removed it: then it is no longer named, and false says to make another.
bool LockNamed(int fd) {
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  // An open descriptor outlives its file's name, so only a link count above 0 shows that the file
  // is still in the folder.
  struct stat status {};
  return locked == 0 && ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

}  // namespace

std::unique_ptr<DiskTape> DiskTape::Create(const std::string& folder_path, DiskTapeLimits limits) {
  UniqueFd folder = OpenTapeFolder(folder_path);
  // Swept before the free space is measured, so space given back by old tapes counts towards the
  // new one.
  SweepLeftoverTapes(folder.get());

  struct statvfs space {};
  if (::fstatvfs(folder.get(), &space) != 0)
    throw EngineError(ErrorCode::NotAvailable, "Time shift is off: the free space in " + folder_path +
                                                   " cannot be told (" + std::strerror(errno) + ").");
  const uint64_t free_bytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  // Dividing first keeps the product from overflowing and rounds down: 1,050 free bytes at 50
  // percent give 10 * 50 = 500.
  const uint64_t capacity = std::min(limits.max_bytes, free_bytes / 100 * limits.free_percent);
  if (capacity == 0 || capacity < limits.min_bytes)
    throw EngineError(ErrorCode::NotAvailable, "Time shift is off: the disk of " + folder_path +
                                                   " has only " + Megabytes(free_bytes) + " free.");

  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        "tape-" + std::to_string(::getpid()) + "-" + std::to_string(tape_counter.fetch_add(1)) + ".raw";
    // O_EXCL fails when the name is taken, so another tape's file is never opened and overwritten;
    // the loop then tries the next number.
    UniqueFd file(
        ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      throw EngineError(ErrorCode::NotAvailable, "Time shift is off: no tape file can be made in " +
                                                     folder_path + " (" + std::strerror(errno) + ").");
    }
    // The mode asked for, whatever the umask left of it.
    (void)::fchmod(file.get(), 0600);
    if (!LockNamed(file.get())) continue;
    return std::unique_ptr<DiskTape>(
        new DiskTape(std::move(folder), std::move(file), name, folder_path + "/" + name, capacity, limits));
  }
  throw EngineError(ErrorCode::NotAvailable,
                    "Time shift is off: no tape file can be made in " + folder_path + ".");
}

DiskTape::DiskTape(UniqueFd folder, UniqueFd file, std::string name, std::string path, uint64_t capacity,
                   DiskTapeLimits limits)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      name_(std::move(name)),
      path_(std::move(path)),
      capacity_(capacity),
      limits_(limits),
      index_(limits.max_mark_bytes) {}

DiskTape::~DiskTape() {
  // Removed only while the name is still our file's.
  struct stat ours {};
  struct stat named {};
  // Device and inode together identify a file, so one that has since taken the same name is left
  // in place.
  if (::fstat(file_.get(), &ours) == 0 &&
      ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == ours.st_dev && named.st_ino == ours.st_ino)
    (void)::unlinkat(folder_.get(), name_.c_str(), 0);
}

AppendOutcome DiskTape::Append(std::span<const uint8_t> bytes) {
  try {
    {
      std::lock_guard lock(mutex_);
      // The first Append after a reader found the failure returns kTurnedOff, later ones kOff, so
      // the caller learns of the change once.
      if (failure_)
        return std::exchange(failure_told_, true) ? AppendOutcome::kOff : AppendOutcome::kTurnedOff;
      if (finished_) return AppendOutcome::kOff;
    }
    if (bytes.empty()) return AppendOutcome::kTaped;
    // Of more than the capacity at once, only the last bytes can be held.
    const uint64_t skip = bytes.size() > capacity_ ? bytes.size() - capacity_ : 0;
    // Only Append changes written_, and reads it here without the lock, so two calls must not
    // overlap.
    const uint64_t new_end = written_ + bytes.size();
    // The file grows up to capacity_ and then stays that size: with capacity 100 and 250 bytes
    // written, 100 are expected.
    std::optional<Failure> failure = CheckFile(std::min(written_, capacity_));
    const bool lost = failure.has_value();
    if (!failure) {
      {
        // The bytes about to be overwritten leave the span first (see Read).
        std::lock_guard lock(mutex_);
        // With capacity 100 and written_ 90, 30 more bytes give new_end 120 and move the start to
        // 20, since positions 100 to 119 reuse the places of 0 to 19.
        if (new_end > capacity_) MoveStartLocked(new_end - capacity_);
      }
      Failure write_failure;
      if (!PwriteAll(written_ + skip, bytes.subspan(skip), write_failure)) failure = std::move(write_failure);
    }
    std::lock_guard lock(mutex_);
    if (failure) {
      TurnOffLocked(std::move(*failure));
      // A failed write alone leaves the stored bytes readable, whereas a failed file check makes
      // Read refuse them.
      file_lost_ = file_lost_ || lost;
      failure_told_ = true;
      return AppendOutcome::kTurnedOff;
    }
    // Published only after the bytes are in the file, so a reader is not sent to bytes still being
    // written.
    written_ = new_end;
    end_ = new_end;
    RingLocked();
    grown_.notify_all();
    return AppendOutcome::kTaped;
  } catch (const std::bad_alloc&) {
    return AppendOutcome::kOff;
  }
}

bool DiskTape::AddTime(uint64_t position, uint64_t media_ms) {
  std::lock_guard lock(mutex_);
  if (position < start_ || position > end_) return false;
  try {
    if (!index_.AddPoint({position, media_ms})) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto limit = static_cast<uint64_t>(limits_.max_duration.count());
  // The comparison also keeps the subtraction from wrapping below 0. With a limit of 3,600,000 ms,
  // a point at 3,605,000 asks the index for the first point from 5,000 ms, and the tape then
  // starts there.
  if (media_ms > limit) {
    if (const std::optional<TimePoint> oldest = index_.FirstPointFrom(media_ms - limit))
      MoveStartLocked(oldest->position);
  }
  return true;
}

bool DiskTape::AddTitle(uint64_t position, std::string title) {
  std::lock_guard lock(mutex_);
  if (position < start_) return false;
  try {
    return index_.AddTitle(position, std::move(title));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DiskTape::AddGap(uint64_t position, std::string reason) {
  std::lock_guard lock(mutex_);
  if (position < start_) return false;
  try {
    return index_.AddGap(position, std::move(reason));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void DiskTape::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  RingLocked();
  grown_.notify_all();
}

DiskTapeRead DiskTape::Read(uint64_t position, std::span<uint8_t> into) const {
  DiskTapeRead read;
  for (;;) {
    uint64_t end = 0;
    {
      std::lock_guard lock(mutex_);
      if (position < start_) {
        position = start_;
        read.moved = true;
      }
      read.from = position;
      end = end_;
      if (file_lost_) {
        read.status = DiskTapeRead::Status::kFailed;
        read.failure = *failure_;
        return read;
      }
      if (position >= end || into.empty()) {
        // Reached once the reader has caught up, so a tape turned off by a failed write still
        // plays to its end first. An empty buffer gets kNothingYet even on an ended tape.
        const bool ended = finished_ || failure_;
        read.status =
            ended && !into.empty() ? DiskTapeRead::Status::kEnded : DiskTapeRead::Status::kNothingYet;
        if (failure_) read.failure = *failure_;
        return read;
      }
    }
    size_t size = static_cast<size_t>(std::min<uint64_t>(into.size(), end - position));
    Failure failure;
    std::optional<Failure> lost;
    // A removed file can still be read through its descriptor, so bytes that arrive are followed
    // by a check of the file itself.
    if (!PreadAll(position, into.first(size), failure))
      lost = std::move(failure);
    else
      lost = CheckFile(std::min(end, capacity_));
    std::lock_guard lock(mutex_);
    if (lost) {
      if (!file_lost_) {
        TurnOffLocked(std::move(*lost));
        file_lost_ = true;
      }
      read.status = DiskTapeRead::Status::kFailed;
      read.failure = *failure_;
      return read;
    }
    // The writer may have overwritten what went below the start while we read.
    if (start_ > position) {
      read.moved = true;
      const uint64_t gone = start_ - position;
      // If 500 bytes were read from 1,000 and the start is now 1,200, gone is 200: the last 300
      // bytes move to the front and count from 1,200. With the start at 1,500 or later nothing is
      // left and the read is repeated.
      if (gone >= size) {
        position = start_;
        continue;
      }
      std::memmove(into.data(), into.data() + gone, size - gone);
      size -= static_cast<size_t>(gone);
      position = start_;
    }
    read.from = position;
    read.size = size;
    read.status = DiskTapeRead::Status::kRead;
    return read;
  }
}

void DiskTape::WaitFor(uint64_t position, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  grown_.wait_until(lock, deadline, [&] { return end_ > position || finished_ || failure_; });
}

void DiskTape::Watch(const std::shared_ptr<TapeBell>& bell, uint64_t position) const {
  std::lock_guard lock(mutex_);
  auto same = std::find_if(watchers_.begin(), watchers_.end(),
                           [&](const Watcher& watcher) { return watcher.bell.lock() == bell; });
  if (same == watchers_.end())
    watchers_.push_back({bell, position});
  else
    same->position = position;
  // Rings at once if the bytes came before the watch was set, or if the tape has ended, since no
  // later Append might do it.
  RingLocked();
}

void DiskTape::Unwatch(const std::shared_ptr<TapeBell>& bell) const {
  std::lock_guard lock(mutex_);
  std::erase_if(watchers_, [&](const Watcher& watcher) {
    const std::shared_ptr<TapeBell> held = watcher.bell.lock();
    return !held || held == bell;
  });
}

void DiskTape::RingLocked() const {
  const bool ended = finished_ || failure_;
  std::erase_if(watchers_, [](const Watcher& watcher) { return watcher.bell.expired(); });
  for (Watcher& watcher : watchers_) {
    // The position is the next byte wanted, so a watcher at 500 rings when end_ is 501, not 500.
    // UINT64_MAX marks one that has rung and waits for a new Watch; once the tape has ended those
    // ring as well.
    if (!ended && (watcher.position == UINT64_MAX || end_ <= watcher.position)) continue;
    if (const std::shared_ptr<TapeBell> bell = watcher.bell.lock()) bell->Ring();
    watcher.position = UINT64_MAX;
  }
}

void DiskTape::MoveStartLocked(uint64_t start) {
  if (start <= start_) return;
  start_ = start;
  // One append larger than the capacity can put the start past the end: with capacity 100 and end_
  // 50, 250 bytes move the start to 200, and end_ follows so the span is empty and never negative.
  end_ = std::max(end_, start_);
  index_.Trim(start_);
}

void DiskTape::TurnOffLocked(Failure failure) const {
  // The first failure stands: the writer and readers can find the same trouble at once, and
  // waiters were already woken for it.
  if (failure_) return;
  failure_ = std::move(failure);
  RingLocked();
  grown_.notify_all();
}

std::optional<Failure> DiskTape::CheckFile(uint64_t expected) const {
  struct stat status {};
  if (::fstat(file_.get(), &status) != 0)
    return TapeFailure("The tape file " + path_ + " cannot be read (" + std::strerror(errno) +
                       "): time shift stopped.");
  if (status.st_nlink == 0)
    return TapeFailure("The tape file " + path_ + " was removed: time shift stopped.");
  if (static_cast<uint64_t>(status.st_size) < expected)
    return TapeFailure("The tape file " + path_ + " was cut short: time shift stopped.");
  return std::nullopt;
}

bool DiskTape::PreadAll(uint64_t position, std::span<uint8_t> into, Failure& failure) const {
  while (!into.empty()) {
    // Each pass stops where the file wraps: with capacity 100, 80 bytes from position 250 are read
    // as 50 at offset 50 and 30 at offset 0.
    const uint64_t offset = position % capacity_;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(into.size(), capacity_ - offset));
    const ssize_t got = ::pread(file_.get(), into.data(), size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = TapeFailure("The tape file " + path_ + " cannot be read (" + std::strerror(errno) +
                            "): time shift stopped.");
      return false;
    }
    if (got == 0) {
      failure = TapeFailure("The tape file " + path_ + " was cut short: time shift stopped.");
      return false;
    }
    position += static_cast<uint64_t>(got);
    into = into.subspan(static_cast<size_t>(got));
  }
  return true;
}

bool DiskTape::PwriteAll(uint64_t position, std::span<const uint8_t> bytes, Failure& failure) {
  while (!bytes.empty()) {
    const uint64_t offset = position % capacity_;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(bytes.size(), capacity_ - offset));
    const ssize_t put = ::pwrite(file_.get(), bytes.data(), size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of 0 bytes sets no errno, so it counts as a full disk; going round again could
      // loop without end.
      failure = WriteFailure(put < 0 ? errno : ENOSPC, path_);
      return false;
    }
    position += static_cast<uint64_t>(put);
    bytes = bytes.subspan(static_cast<size_t>(put));
  }
  return true;
}

uint64_t DiskTape::start() const {
  std::lock_guard lock(mutex_);
  return start_;
}

uint64_t DiskTape::end() const {
  std::lock_guard lock(mutex_);
  return end_;
}

bool DiskTape::taping() const {
  std::lock_guard lock(mutex_);
  return !finished_ && !failure_;
}

std::optional<Failure> DiskTape::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<uint64_t> DiskTape::PositionAt(uint64_t media_ms) const {
  std::lock_guard lock(mutex_);
  const std::optional<uint64_t> position = index_.PositionAt(media_ms);
  if (!position) return std::nullopt;
  // std::clamp needs start_ <= end_, which MoveStartLocked keeps.
  return std::clamp(*position, start_, end_);
}

std::optional<uint64_t> DiskTape::MediaTimeAt(uint64_t position) const {
  std::lock_guard lock(mutex_);
  if (position < start_ || position > end_) return std::nullopt;
  return index_.MediaTimeAt(position);
}

std::optional<TitleMark> DiskTape::TitleAt(uint64_t position) const {
  std::lock_guard lock(mutex_);
  if (position < start_) return std::nullopt;
  return index_.TitleAt(position);
}

std::vector<TitleMark> DiskTape::Titles() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, because later appends trim the index.
  return {index_.titles().begin(), index_.titles().end()};
}

std::vector<GapMark> DiskTape::Gaps() const {
  std::lock_guard lock(mutex_);
  return {index_.gaps().begin(), index_.gaps().end()};
}

std::vector<TimePoint> DiskTape::Points() const {
  std::lock_guard lock(mutex_);
  return {index_.points().begin(), index_.points().end()};
}

}  // namespace sonavire::engine
