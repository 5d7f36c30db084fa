#pragma once
// The history file (format: history/line_format.h), written by appending.
//
// Why a line cannot tear: each line goes to the file with one write(2) of the whole line
// on a descriptor opened O_APPEND, so it lands after everything before it, in one piece.
// A write cut short (a full disk) is taken back at once (the file is truncated to where
// it was). A process killed inside its write, or a power loss, can at worst leave the
// start of that one line without its newline: readers ignore a last line without its
// newline, and the next writer cuts it off before it appends, so it is never glued to
// the next line. Lines that do not read (hand edits, a disk's garbage) are skipped.
//
// The cap: when the file has more than cap + slack lines, it is rewritten with its newest
// cap readable lines through a temporary file, flushed to disk and renamed over it
// (ReplaceFileAtomically), so a crash then leaves the old file or the new one, whole. The
// slack (a tenth of the cap) keeps that from happening at every line: with the real cap,
// once every 10,000 titles.
//
// HistoryFile: one thread at a time (the history writer's). ReadHistory: any thread; it
// may run while a writer appends or compacts. Both throw HistoryError with a message fit
// to show, and std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "history/entry.h"

namespace sonavire::history {

// The number of entries kept.
inline constexpr size_t kHistoryCap = 100'000;

class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HistoryFile {
 public:
  // Nothing is opened or made yet. cap: the entries kept (at least 1); tests make it small.
  explicit HistoryFile(std::string path, size_t cap = kHistoryCap);
  ~HistoryFile();
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;

  // Appends the entry's line. The first call (and the first after a failure) makes the
  // missing folders (mode 0700), opens or creates the file (mode 0600), counts its lines
  // and cuts off a last line without its newline. Compacts after the append when the
  // file has grown past the cap and its slack. A file removed or replaced meanwhile is
  // opened afresh (made again when it is gone). On failure the file holds what it held
  // before (or, when only the compaction failed, the line appended).
  void Append(const Entry& entry);

  const std::string& path() const { return path_; }
  size_t cap() const { return cap_; }
  size_t slack() const { return slack_; }
  // Lines in the file as this writer counts them; 0 before the first Append.
  size_t lines() const { return lines_; }

 private:
  void Open();
  void Close();
  void Compact();
  [[noreturn]] void Fail(const std::string& what, int error);

  std::string path_;
  size_t cap_;
  size_t slack_;
  UniqueFd fd_;
  size_t lines_ = 0;
};

// The readable entries of the file at path, oldest first; only the newest `limit` when
// there are more. A missing file gives none. Lines that do not read, lines longer than
// kMaxLineBytes and a last line without its newline are skipped.
std::vector<Entry> ReadHistory(const std::string& path, size_t limit = kHistoryCap + kHistoryCap / 10);

}  // namespace sonavire::history
