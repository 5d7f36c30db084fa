// A writer killed with SIGKILL in the middle of its appends leaves whole lines: every
// line with its newline reads, at most the line being written is missing its newline, and
// the next writer cuts that part off and goes on with whole lines.
//
// The appender program (history_appender.cpp) appends as fast as it can; this test starts
// it again and again on one file and kills each one at a random moment.
// SONAVIRE_KILL_SEED=<n> replays a run; the seed is printed either way.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "history/history_file.h"
#include "history/line_format.h"
#include "temp_folder.h"

extern char** environ;

namespace sonavire::history {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

constexpr int kKills = 30;

// Starts the appender and waits until its first line is in; gives its pid, or -1.
pid_t StartAppender(const std::string& path, long first) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  const std::string program = SONAVIRE_HISTORY_APPENDER;
  const std::string first_text = std::to_string(first);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                  const_cast<char*>(first_text.c_str()), nullptr};
  pid_t pid = -1;
  const bool started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  bool ready = false;
  if (started) {
    pollfd wait{ends[0], POLLIN, 0};
    char byte = 0;
    ready = ::poll(&wait, 1, 10'000) == 1 && ::read(ends[0], &byte, 1) == 1;
  }
  ::close(ends[0]);
  if (started && !ready) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return started ? pid : -1;
}

// The number in an appender's title.
long NumberOf(const Entry& entry) { return std::strtol(entry.title.c_str() + 6, nullptr, 10); }

TEST(HistoryKill, KilledWriterLeavesWholeLines) {
  const char* seed_text = std::getenv("SONAVIRE_KILL_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                             : std::random_device{}();
  std::cout << "SONAVIRE_KILL_SEED=" << seed << std::endl;
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pause_us(0, 4000);

  TempFolder folder;
  const std::string path = folder.File("history.tsv");
  size_t checked = 0;  // the file up to here is known to be whole lines
  long next = 0;       // the number the next appender starts from
  int torn = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t pid = StartAppender(path, next);
    ASSERT_GT(pid, 0);
    const timespec pause{0, pause_us(random) * 1000};
    ::nanosleep(&pause, nullptr);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the appender ended by itself: " << status;

    // The earlier writer's torn line, if any, was cut off: the file still starts with
    // what was checked, and every line after it reads, numbered on from before.
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), checked);
    size_t at = checked;
    for (size_t newline; (newline = bytes.find('\n', at)) != std::string::npos; at = newline + 1) {
      const std::optional<Entry> entry = ParseLine(std::string_view(bytes).substr(at, newline - at));
      ASSERT_TRUE(entry.has_value()) << "line at byte " << at << " does not read";
      ASSERT_EQ(NumberOf(*entry), next) << "at byte " << at;
      ++next;
    }
    // What follows the last newline can only be the start of the line being written.
    if (at != bytes.size()) {
      ++torn;
      const std::string tail = bytes.substr(at);
      EXPECT_EQ(tail.rfind("20", 0), 0u) << tail.substr(0, 80);
      EXPECT_LT(tail.size(), 800u);
    }
    checked = at;
  }
  std::cout << kKills << " kills, " << next << " lines, " << torn << " kills inside a line" << std::endl;

  // The next writer cuts a torn end off and goes on with whole lines.
  HistoryFile file(path);
  file.Append(Entry{{0, 0}, "Killed FM", "http://127.0.0.1/k", "Title " + std::to_string(next)});
  const std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size() > checked, true);
  EXPECT_EQ(bytes.back(), '\n');
  const std::vector<Entry> entries = ReadHistory(path);
  ASSERT_EQ(entries.size(), static_cast<size_t>(next + 1));
  for (size_t n = 0; n < entries.size(); ++n) ASSERT_EQ(NumberOf(entries[n]), static_cast<long>(n));
}

}  // namespace
}  // namespace sonavire::history
