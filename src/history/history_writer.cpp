/*
 * Callers on any thread push entries and load requests into one queue under mutex_. Run, on the
 * writer's own thread, takes them from the front one at a time and does the disk work and the
 * listener calls with the lock released. As both kinds share the queue, a load sees the entries
 * accepted before it.
 */
#include "history/history_writer.h"

#include <exception>
#include <utility>

namespace sonavire::history {

HistoryWriter::HistoryWriter(std::string path, FailureListener on_failure, size_t cap)
    : path_(std::move(path)),
      on_failure_(std::move(on_failure)),
      file_(path_, cap),
      thread_("history", [this](std::stop_token stop) { Run(stop); }) {}

HistoryWriter::~HistoryWriter() {
  thread_.RequestStop();
  thread_.Join();
}

void HistoryWriter::Append(Entry entry) {
  {
    std::lock_guard lock(mutex_);
    // Loads are not held to this limit, so entries are counted apart from tasks_.size(); Run
    // lowers the count only when it takes an entry.
    if (queued_entries_ >= kMaxQueued) {
      overflowed_ = true;
      return;
    }
    ++queued_entries_;
    tasks_.emplace_back(std::move(entry));
  }
  wake_.notify_one();
}

void HistoryWriter::Load(LoadListener done) {
  {
    std::lock_guard lock(mutex_);
    tasks_.emplace_back(std::move(done));
  }
  wake_.notify_one();
}

void HistoryWriter::Run(const std::stop_token& stop) noexcept {
  const engine::StopWake woken = engine::WakeOnStop(stop, mutex_, wake_);
  for (;;) {
    Task task;
    bool overflowed = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop.stop_requested() || !tasks_.empty(); });
      // On the way out, the entries still waiting are written; loads have nobody to read them.
      const bool stopping = stop.stop_requested();
      while (stopping && !tasks_.empty() && std::holds_alternative<LoadListener>(tasks_.front()))
        tasks_.pop_front();
      // Without a stop request the wait ends only with a task at hand, so an empty queue here
      // means stopping with nothing left to write.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      if (std::holds_alternative<Entry>(task)) --queued_entries_;
      // Taking and clearing the flag together gives one report for a whole run of dropped entries.
      overflowed = std::exchange(overflowed_, false);
    }
    if (overflowed) Report("The history cannot keep up: titles were left out of " + path_);
    if (const Entry* entry = std::get_if<Entry>(&task)) {
      Write(*entry);
    } else {
      std::vector<Entry> entries;
      try {
        entries = ReadHistory(path_, file_.cap() + file_.slack());
      } catch (const std::exception&) {
        // The window shows what it is given; a later write reports what is wrong.
      }
      std::get<LoadListener>(task)(std::move(entries));
    }
  }
}

void HistoryWriter::Write(const Entry& entry) {
  try {
    file_.Append(entry);
    // A write that succeeds arms the report again, so the next failure is told.
    failing_ = false;
  } catch (const std::exception& error) {
    if (!failing_) Report(error.what());
    failing_ = true;
  }
}

void HistoryWriter::Report(const std::string& message) {
  if (on_failure_) on_failure_(message);
}

}  // namespace sonavire::history
