#pragma once
// The history's own thread: it appends entries to the history file and reads the file
// for the History window, in the order they were asked for, so the window never waits
// on the disk (appends, the odd compaction of 100,000 lines, a slow or full disk).
//
// Every member but the destructor may be called from any thread; they only take the
// queue's lock. Listeners run on the writer's thread, one at a time, and must not call
// back into the writer's destructor; one that throws ends the program.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "base/worker_thread.h"
#include "history/entry.h"
#include "history/history_file.h"

namespace sonavire::history {

class HistoryWriter {
 public:
  // Told what went wrong when a write fails after the one before it went well (or is the
  // first): a file that cannot be written is reported once, not at every title.
  using FailureListener = std::function<void(const std::string& message)>;
  // Given the file's readable entries, oldest first (none when it cannot be read).
  using LoadListener = std::function<void(std::vector<Entry> entries)>;

  // At most this many entries wait to be written; more are dropped (and reported).
  static constexpr size_t kMaxQueued = 10'000;

  // Starts the thread; the file is not touched before the first Append.
  explicit HistoryWriter(std::string path, FailureListener on_failure, size_t cap = kHistoryCap);
  // Writes what is queued, then joins the thread. Loads still queued are dropped.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void Append(Entry entry);
  // Reads the file once every entry queued before this call is written, and gives its
  // entries to done.
  void Load(LoadListener done);

  const std::string& path() const { return path_; }

 private:
  using Task = std::variant<Entry, LoadListener>;
  void Run(const std::stop_token& stop) noexcept;
  void Write(const Entry& entry);
  void Report(const std::string& message);

  const std::string path_;
  const FailureListener on_failure_;
  HistoryFile file_;      // the writer thread's alone
  bool failing_ = false;  // the last write failed (writer thread)

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  size_t queued_entries_ = 0;
  bool overflowed_ = false;
  engine::WorkerThread thread_;  // last: starts once the members above are made
};

}  // namespace sonavire::history
