/*
 * Streams a song's bytes into a hidden ".part" file and publishes it under its real name at the
 * end. The constructor claims the temporary file, Write appends through WriteAll, and Finish
 * flushes, closes and only then renames, so the final name never points at data still being
 * written. System call failures become RecordingError through ThrowFor, and an object destroyed
 * with its descriptor still open removes the temporary file.
 */
#include "recording/song_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <system_error>

#include "recording/file_names.h"

namespace sonavire::recording {
namespace {

// Names tried before giving up: "(2)" to "(999)".
constexpr int kMaxNumber = 999;

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

[[noreturn]] void ThrowFor(int error, const std::string& what) {
  // A used-up quota is reported as a full disk.
  if (error == ENOSPC || error == EDQUOT)
    throw RecordingError("The disk is full: " + what + " was not saved.");
  throw RecordingError(what + " cannot be written: " + Reason(error) + ".");
}

// Gives `from` the name `to` unless `to` exists. False when it does.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These three codes can mean that the call or its flag is unsupported, so they fall through to
  // the link; any other error is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) ThrowFor(errno, "The song");
  // The file system cannot rename without replacing: a link claims the name as surely.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    ThrowFor(errno, "The song");
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

void WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFor(errno, "The song");
    }
    // A write that takes nothing would otherwise repeat this loop forever.
    if (n == 0) ThrowFor(EIO, "The song");
    // Drops what was taken: if 60 of 100 bytes went out, the next pass writes the remaining 40.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

SongFile::SongFile(std::filesystem::path folder, std::string name, std::string extension)
    : folder_(std::move(folder)), name_(std::move(name)), extension_(std::move(extension)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error)
    throw RecordingError("The folder " + folder_.string() + " cannot be made: " + error.message() + ".");
  // O_EXCL refuses a name already present, so a leftover ".Song.41-0.part" leads to
  // ".Song.41-1.part"; errors other than EEXIST end the search at once.
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    temporary_ =
        folder_ / ("." + name_ + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part");
    fd_ = UniqueFd(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd_.valid() && errno != EEXIST) {
      const int failure = errno;
      if (failure == ENOSPC || failure == EDQUOT) ThrowFor(failure, "The song");
      throw RecordingError("The folder " + folder_.string() + " cannot be written: " + Reason(failure) + ".");
    }
  }
  if (!fd_.valid())
    throw RecordingError("The folder " + folder_.string() + " cannot be written: too many files in the way.");
}

SongFile::~SongFile() { Discard(); }

void SongFile::Discard() noexcept {
  if (fd_.valid()) {
    fd_.Close();
    ::unlink(temporary_.c_str());
  }
}

void SongFile::Write(std::span<const uint8_t> bytes) {
  WriteAll(fd_.get(), bytes);
  // Reached only when WriteAll wrote everything, so bytes of a write that threw are not counted.
  written_ += bytes.size();
}

std::filesystem::path SongFile::Finish() {
  try {
    // fsync gives EINVAL for files that do not support syncing, which is no reason to lose the
    // song.
    if (::fsync(fd_.get()) != 0 && errno != EINVAL) ThrowFor(errno, "The song");
    if (!fd_.Close() && errno != EINTR) {
      // Kept because unlink may overwrite errno.
      const int failure = errno;
      ::unlink(temporary_.c_str());
      ThrowFor(failure, "The song");
    }
    // Number 1 stands for the plain name; each taken name moves on to the next number.
    for (int number = 1; number <= kMaxNumber; ++number) {
      const std::filesystem::path target = folder_ / recording::NumberedName(name_, number, extension_);
      if (RenameNoReplace(temporary_, target)) return target;
    }
    throw RecordingError(
        "The song was not saved: " + (folder_ / recording::NumberedName(name_, 1, extension_)).string() +
        " and its numbered copies exist already.");
  } catch (...) {
    ::unlink(temporary_.c_str());
    throw;
  }
}

}  // namespace sonavire::recording
