// The history's thread: entries are written in order, a load sees every entry queued
// before it, what is queued is written before the writer goes, and a file that cannot be
// written is reported once, not at every entry.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_writer.h"
#include "history/line_format.h"
#include "history_entries.h"
#include "temp_folder.h"

namespace sonavire::history {
namespace {

using testing::NumberedEntry;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Collects what the writer's thread hands over, and waits for it with a deadline.
class Inbox {
 public:
  void Put(std::vector<Entry> entries) {
    {
      std::lock_guard lock(mutex_);
      loads_.push_back(std::move(entries));
    }
    changed_.notify_all();
  }
  void Fail(const std::string& message) {
    {
      std::lock_guard lock(mutex_);
      failures_.push_back(message);
    }
    changed_.notify_all();
  }
  std::vector<std::vector<Entry>> WaitForLoads(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return loads_.size() >= count; });
    return loads_;
  }
  std::vector<std::string> Failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<Entry>> loads_;
  std::vector<std::string> failures_;
};

TEST(HistoryWriter, LoadSeesEveryEntryQueuedBeforeIt) {
  TempFolder folder;
  const std::string path = folder.path() + "/sonavire/history.tsv";
  Inbox inbox;
  std::string expected;
  {
    HistoryWriter writer(path, [&](const std::string& message) { inbox.Fail(message); });
    for (int n = 0; n < 50; ++n) writer.Append(NumberedEntry(n));
    writer.Load([&](std::vector<Entry> entries) { inbox.Put(std::move(entries)); });
    for (int n = 50; n < 100; ++n) writer.Append(NumberedEntry(n));
    const std::vector<std::vector<Entry>> loads = inbox.WaitForLoads(1);
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_GE(loads[0].size(), 50u);  // those after the load may be in too
    for (size_t n = 0; n < loads[0].size(); ++n) EXPECT_EQ(loads[0][n], NumberedEntry(static_cast<int>(n)));
  }  // the writer goes: what was queued is written
  for (int n = 0; n < 100; ++n) expected += FormatLine(NumberedEntry(n));
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_TRUE(inbox.Failures().empty());
}

TEST(HistoryWriter, FailureIsReportedOnceUntilAWriteSucceeds) {
  TempFolder folder;
  WriteBytes(folder.File("sonavire"), "a file where the folder should be");
  const std::string path = folder.path() + "/sonavire/history.tsv";
  Inbox inbox;
  {
    HistoryWriter writer(path, [&](const std::string& message) { inbox.Fail(message); });
    for (int n = 0; n < 5; ++n) writer.Append(NumberedEntry(n));
    writer.Load([&](std::vector<Entry> entries) { inbox.Put(std::move(entries)); });
    ASSERT_EQ(inbox.WaitForLoads(1).size(), 1u);
    ASSERT_EQ(inbox.Failures().size(), 1u);
    EXPECT_EQ(inbox.Failures()[0], "The history cannot be saved to " + path + ": Not a directory");

    // The way is cleared: the next entries go in, and a later failure is told again.
    std::filesystem::remove(folder.File("sonavire"));
    writer.Append(NumberedEntry(5));
    writer.Load([&](std::vector<Entry> entries) { inbox.Put(std::move(entries)); });
    const std::vector<std::vector<Entry>> loads = inbox.WaitForLoads(2);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1], std::vector<Entry>{NumberedEntry(5)});
    std::filesystem::remove_all(folder.File("sonavire"));
    WriteBytes(folder.File("sonavire"), "in the way again");
    writer.Append(NumberedEntry(6));
    writer.Append(NumberedEntry(7));
  }
  EXPECT_EQ(inbox.Failures().size(), 2u);
}

TEST(HistoryWriter, AppendNeverWaitsForTheDisk) {
  // The writer's thread is held inside a listener, so nothing queued can be written; the
  // caller's appends, a compaction's worth among them, must all return meanwhile (a cap of
  // 20,000 keeps the test short; the real cap's compaction is timed in history_file_test).
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  std::string text;
  constexpr size_t kCap = 20'000;
  const int over = static_cast<int>(kCap + kCap / 10);
  for (int n = 0; n < over; ++n) text += FormatLine(NumberedEntry(n));
  WriteBytes(path, text);
  Inbox inbox;
  HistoryWriter writer(
      path, [&](const std::string& message) { inbox.Fail(message); }, kCap);
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, released = false, appended = false;
  writer.Load([&](std::vector<Entry>) {
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
  }
  std::thread caller([&] {
    for (int n = over; n < over + 100; ++n) writer.Append(NumberedEntry(n));
    std::lock_guard lock(mutex);
    appended = true;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // A generous bound for a hundred queue insertions: only an Append that waits for the
    // held thread can miss it.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return appended; }));
    released = true;
    changed.notify_all();
  }
  caller.join();
  writer.Load([&](std::vector<Entry> entries) { inbox.Put(std::move(entries)); });
  const std::vector<std::vector<Entry>> loads = inbox.WaitForLoads(1);
  ASSERT_EQ(loads.size(), 1u);
  ASSERT_EQ(loads[0].size(), kCap + 99);  // compacted at the first, then 99 more
  EXPECT_EQ(loads[0].back(), NumberedEntry(over + 99));
  EXPECT_TRUE(inbox.Failures().empty());
}

}  // namespace
}  // namespace sonavire::history
