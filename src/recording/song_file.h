#pragma once
// One song's file, written under a temporary name in its folder and given its own name
// only once whole, so a half-written song is never taken for a whole one. The final name
// never replaces a file: when "<name>.<ext>" exists, "<name> (2).<ext>", "(3)", ... is
// taken instead, each claimed without replacing (renameat2 RENAME_NOREPLACE, or a hard
// link where that is not supported), so a file made meanwhile by someone else survives.
//
// Threads: one at a time (the recorder's). Throws RecordingError, whose message is a
// sentence for the window's status bar.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "base/unique_fd.h"

namespace sonavire::recording {

class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes all of bytes to fd, going on after short writes and EINTR. Throws
// RecordingError naming what failed ("The disk is full", "... cannot be written: ...").
void WriteAll(int fd, std::span<const uint8_t> bytes);

class SongFile {
 public:
  // Makes folder (and its parents) and a new temporary file in it, for a file to be
  // called name.extension (name already safe, see SafeFileName). Throws RecordingError
  // when the folder cannot be made or written.
  SongFile(std::filesystem::path folder, std::string name, std::string extension);
  // A file not finished is removed.
  ~SongFile();
  SongFile(const SongFile&) = delete;
  SongFile& operator=(const SongFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  uint64_t written() const { return written_; }
  // Closes the file (its data flushed to the disk) and gives it its name; returns the
  // path it got. Throws RecordingError; the temporary file is then removed.
  std::filesystem::path Finish();

 private:
  void Discard() noexcept;

  std::filesystem::path folder_;
  std::string name_;
  std::string extension_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  uint64_t written_ = 0;
};

}  // namespace sonavire::recording
