// The history file as it is on disk: made where it belongs, appended line by line, a
// torn last line repaired before the next append, unreadable lines skipped, the cap kept,
// and a file that cannot be written reported.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "history/line_format.h"
#include "history_entries.h"
#include "temp_folder.h"

namespace sonavire::history {
namespace {

using testing::NumberedEntry;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

std::string Lines(int from, int to) {
  std::string text;
  for (int n = from; n < to; ++n) text += FormatLine(NumberedEntry(n));
  return text;
}

std::vector<int> Numbers(const std::vector<Entry>& entries) {
  std::vector<int> numbers;
  for (const Entry& entry : entries)
    numbers.push_back(std::stoi(entry.title.substr(entry.title.rfind(' ') + 1)));
  return numbers;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n < to; ++n) numbers.push_back(n);
  return numbers;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(HistoryFile, AppendsLinesInMissingFolders) {
  TempFolder folder;
  const std::string path = folder.path() + "/data/sonavire/history.tsv";
  HistoryFile file(path);
  EXPECT_TRUE(ReadHistory(path).empty());  // nothing there yet: no entries, no error
  for (int n = 0; n < 3; ++n) file.Append(NumberedEntry(n));
  EXPECT_EQ(ReadBytes(path), Lines(0, 3));
  EXPECT_EQ(ModeOf(folder.path() + "/data"), 0700u);
  EXPECT_EQ(ModeOf(folder.path() + "/data/sonavire"), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(file.lines(), 3u);

  // A second writer later goes on after what is there.
  HistoryFile later(path);
  later.Append(NumberedEntry(3));
  EXPECT_EQ(later.lines(), 4u);
  EXPECT_EQ(Numbers(ReadHistory(path)), Range(0, 4));
}

TEST(HistoryFile, TornLastLineIsCutOffBeforeTheNextAppend) {
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  const std::string whole = Lines(0, 2);
  const std::string next = FormatLine(NumberedEntry(2));
  const struct {
    const char* name;
    std::string torn;
  } cases[] = {
      {"half a line", next.substr(0, next.size() / 2)},
      {"all but the newline", next.substr(0, next.size() - 1)},
      {"zeros of a power loss", std::string(300, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, whole + c.torn);
    // Readers leave the torn line out already.
    EXPECT_EQ(Numbers(ReadHistory(path)), Range(0, 2));
    HistoryFile file(path);
    file.Append(NumberedEntry(7));
    EXPECT_EQ(ReadBytes(path), whole + FormatLine(NumberedEntry(7)));
  }
  // Only a torn line goes: a file of whole lines, or an empty one, is left as it is.
  WriteBytes(path, "");
  HistoryFile file(path);
  file.Append(NumberedEntry(0));
  EXPECT_EQ(ReadBytes(path), Lines(0, 1));
}

TEST(HistoryFile, UnreadableLinesAreSkipped) {
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  WriteBytes(path, Lines(0, 1) + "not a line of ours\n" + "\n" + Lines(1, 2) +
                       "2024-13-01T00:00:00+00:00\ta\tb\tc\n" + std::string(kMaxLineBytes + 10, 'x') + "\n" +
                       Lines(2, 3));
  EXPECT_EQ(Numbers(ReadHistory(path)), Range(0, 3));
  EXPECT_EQ(Numbers(ReadHistory(path, 2)), Range(1, 3));  // only the newest when limited
  // Lines longer than a read chunk, whole or cut off at the end, are passed over too.
  WriteBytes(path, Lines(0, 1) + std::string(3 << 20, 'y') + "\n" + Lines(1, 2) + std::string(2 << 20, 'z'));
  EXPECT_EQ(Numbers(ReadHistory(path)), Range(0, 2));
}

TEST(HistoryFile, CapKeepsTheNewestEntries) {
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  HistoryFile file(path, 10);
  ASSERT_EQ(file.slack(), 1u);
  for (int n = 0; n < 11; ++n) file.Append(NumberedEntry(n));
  EXPECT_EQ(file.lines(), 11u);  // within the slack
  file.Append(NumberedEntry(11));
  EXPECT_EQ(file.lines(), 10u);
  EXPECT_EQ(ReadBytes(path), Lines(2, 12));
  // Appends go on into the new file.
  file.Append(NumberedEntry(12));
  EXPECT_EQ(ReadBytes(path), Lines(2, 13));
  for (int n = 13; n < 40; ++n) file.Append(NumberedEntry(n));
  EXPECT_EQ(Numbers(ReadHistory(path)), Range(30, 40));
  EXPECT_EQ(ModeOf(path), 0600u);
  // Nothing is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(HistoryFile, CompactionDropsUnreadableLines) {
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  WriteBytes(path, Lines(0, 3) + "garbage\n" + Lines(3, 5));
  HistoryFile file(path, 4);
  file.Append(NumberedEntry(5));  // 7 lines > 4 + 1
  EXPECT_EQ(ReadBytes(path), Lines(2, 6));
}

TEST(HistoryFile, RealCapHoldsAndReadsQuickly) {
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  const int over = static_cast<int>(kHistoryCap + kHistoryCap / 10);
  WriteBytes(path, Lines(0, over));
  HistoryFile file(path);
  const auto start = std::chrono::steady_clock::now();
  file.Append(NumberedEntry(over));  // counts 110,000 lines, appends and compacts
  const auto compacted = std::chrono::steady_clock::now();
  const std::vector<Entry> entries = ReadHistory(path);
  const auto read = std::chrono::steady_clock::now();
  EXPECT_EQ(file.lines(), kHistoryCap);
  EXPECT_EQ(entries.size(), kHistoryCap);
  EXPECT_EQ(Numbers({entries.front()}), std::vector<int>{over + 1 - static_cast<int>(kHistoryCap)});
  EXPECT_EQ(entries.back(), NumberedEntry(over));
  const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::printf("open and compact 110,001 lines: %lld ms; read 100,000 entries: %lld ms\n",
              static_cast<long long>(ms(compacted - start)), static_cast<long long>(ms(read - compacted)));
  RecordProperty("compact_ms", static_cast<int>(ms(compacted - start)));
  RecordProperty("read_ms", static_cast<int>(ms(read - compacted)));

  // An append below the slack costs one write.
  const auto before = std::chrono::steady_clock::now();
  constexpr int kAppends = 1000;
  for (int n = 1; n <= kAppends; ++n) file.Append(NumberedEntry(over + n));
  const auto per_append =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before) / kAppends;
  std::printf("append: %.1f us\n", per_append.count());
  EXPECT_EQ(file.lines(), kHistoryCap + kAppends);
}

TEST(HistoryFile, FileThatCannotBeWrittenIsReported) {
  TempFolder folder;
  WriteBytes(folder.File("data"), "a file where the folder should be");
  const std::string path = folder.path() + "/data/sonavire/history.tsv";
  HistoryFile file(path);
  try {
    file.Append(NumberedEntry(0));
    FAIL() << "no error";
  } catch (const HistoryError& error) {
    EXPECT_EQ(std::string(error.what()), "The history cannot be saved to " + path + ": Not a directory");
  }
  // A folder where the file should be.
  std::filesystem::create_directories(folder.path() + "/other/history.tsv");
  HistoryFile folder_file(folder.path() + "/other/history.tsv");
  EXPECT_THROW(folder_file.Append(NumberedEntry(0)), HistoryError);
  EXPECT_THROW(ReadHistory(folder.path() + "/other/history.tsv"), HistoryError);
  HistoryFile nowhere("");
  EXPECT_THROW(nowhere.Append(NumberedEntry(0)), HistoryError);
}

TEST(HistoryFile, FullDiskLeavesNoPartOfTheLine) {
  // A file size limit stands in for a full disk: the write that crosses it is cut short.
  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  const std::string start = Lines(0, 2);
  WriteBytes(path, start);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{start.size() + 10, start.size() + 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    HistoryFile file(path);
    int status = 1;
    try {
      file.Append(NumberedEntry(2));
    } catch (const HistoryError& error) {
      status = std::string(error.what()).find("File too large") != std::string::npos ||
                       std::string(error.what()).find("No space") != std::string::npos
                   ? 0
                   : 2;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(path), start);  // the ten bytes that went in were taken back
}

}  // namespace
}  // namespace sonavire::history
