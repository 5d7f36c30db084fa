// A save killed at any moment leaves the preset file as the old list or the new one,
// never a mixture, and what the killed save leaves beside it is gone after the next save.
//
// The preset saver program (preset_saver.cpp) writes list B, A, B, ... to one file; this
// test starts it a thousand times and kills each one with SIGKILL at a random moment.
// SONAVIRE_KILL_SEED=<n> replays a run; the seed is printed and recorded either way.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "presets/presets.h"
#include "saver_lists.h"
#include "stored_presets.h"
#include "temp_folder.h"

extern char** environ;

namespace sonavire {
namespace {

using testing::Contents;
using testing::Fill;
using testing::ReadBytes;
using testing::StoredPreset;
using testing::TempFolder;
using testing::WriteBytes;

constexpr int kKills = 1000;
constexpr const char* kFileName = "Sonavire.ini";

// Everything in the folder but the preset file itself.
std::vector<std::string> Others(const TempFolder& folder) {
  std::vector<std::string> others;
  for (const std::string& name : folder.Entries())
    if (name != kFileName) others.push_back(name);
  return others;
}

bool IsTemporaryName(const std::string& name) { return name.rfind(std::string(kFileName) + ".tmp-", 0) == 0; }

// The preset saver, started on path, with its "about to save" byte already read.
class RunningSaver {
 public:
  // saves: "0" saves until killed.
  explicit RunningSaver(const std::string& path, const std::string& saves = "0") {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const std::string program = SONAVIRE_PRESET_SAVER;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(saves.c_str()), nullptr};
    started_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (started_) {
      pollfd ready{ends[0], POLLIN, 0};
      char byte = 0;
      started_ = ::poll(&ready, 1, 10000) == 1 && ::read(ends[0], &byte, 1) == 1;
    }
    ::close(ends[0]);
  }
  RunningSaver(const RunningSaver&) = delete;
  RunningSaver& operator=(const RunningSaver&) = delete;
  ~RunningSaver() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return started_; }

  // Kills it and waits for it; the wait status.
  int Kill() {
    ::kill(pid_, SIGKILL);
    return Wait();
  }

  // Waits for it to end; the wait status.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  bool reaped_ = false;
};

uint64_t Seed() {
  if (const char* given = std::getenv("SONAVIRE_KILL_SEED")) return std::strtoull(given, nullptr, 10);
  return (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
}

void SleepFor(std::chrono::nanoseconds pause) {
  const timespec request{static_cast<time_t>(pause.count() / 1000000000),
                         static_cast<long>(pause.count() % 1000000000)};
  ::nanosleep(&request, nullptr);
}

TEST(KilledSave, FileIsAlwaysTheOldListOrTheNewOne) {
  const uint64_t seed = Seed();
  std::cout << "SONAVIRE_KILL_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);

  TempFolder folder;
  const std::string path = folder.File(kFileName);
  TPresets list_a;
  TPresets list_b;
  Fill(list_a, testing::SaverListA());
  Fill(list_b, testing::SaverListB());

  // The file is updated, not rewritten, so its bytes settle after one round: from then on
  // saving A always gives one text and saving B another. The saver starts from there.
  list_a.SaveToFile(path);
  list_b.SaveToFile(path);
  list_a.SaveToFile(path);
  const std::string text_a = ReadBytes(path);
  const auto round_start = std::chrono::steady_clock::now();
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    list_b.SaveToFile(path);
    list_a.SaveToFile(path);
  }
  const auto round_time = (std::chrono::steady_clock::now() - round_start) / kRounds;
  list_b.SaveToFile(path);
  const std::string text_b = ReadBytes(path);
  list_a.SaveToFile(path);
  ASSERT_EQ(ReadBytes(path), text_a);
  ASSERT_NE(text_a, text_b);

  // Kill anywhere in the first few saves: the pause spans about two rounds of two saves.
  std::cout << "one round of saving B and A: "
            << std::chrono::duration_cast<std::chrono::microseconds>(round_time).count() << " us"
            << std::endl;
  std::uniform_int_distribution<int64_t> pause_ns(0, 2 * round_time.count());
  int found_a = 0;
  int found_b = 0;
  int found_leftover = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
    RunningSaver saver(path);
    ASSERT_TRUE(saver.started());
    SleepFor(std::chrono::nanoseconds(pause_ns(random)));
    const int status = saver.Kill();
    // Any other end means a save failed: the saver says why on standard error.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const std::string text = ReadBytes(path);
    ASSERT_TRUE(text == text_a || text == text_b) << "a file of " << text.size() << " bytes";
    TPresets loaded;
    loaded.LoadFromFile(path);
    const std::vector<StoredPreset> expected = text == text_a ? testing::SaverListA() : testing::SaverListB();
    ASSERT_EQ(Contents(loaded), expected);
    (text == text_a ? found_a : found_b) += 1;

    // Only the save that was killed can have left its file; an earlier one's went at the
    // first save of the next run, or that run was killed before it got so far.
    const std::vector<std::string> others = Others(folder);
    ASSERT_LE(others.size(), 1u);
    for (const std::string& name : others) ASSERT_TRUE(IsTemporaryName(name)) << name;
    found_leftover += others.empty() ? 0 : 1;
  }
  std::cout << kKills << " kills: " << found_a << " left list A, " << found_b << " list B, " << found_leftover
            << " a temporary file" << std::endl;
  // Kills landed at different stages of saving, or the test proved little.
  EXPECT_GT(found_a, 0);
  EXPECT_GT(found_b, 0);

  list_b.SaveToFile(path);
  EXPECT_EQ(Others(folder), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(path), text_b);
}

// Two programs saving one file at once: neither may take the other's temporary file for
// a leftover, and the file is always one list.
TEST(KilledSave, SavesRunningAtOnceLeaveEachOtherAlone) {
  TempFolder folder;
  const std::string path = folder.File(kFileName);
  TPresets list_a;
  Fill(list_a, testing::SaverListA());
  list_a.SaveToFile(path);

  constexpr int kSaves = 400;
  RunningSaver first(path, std::to_string(kSaves));
  RunningSaver second(path, std::to_string(kSaves));
  ASSERT_TRUE(first.started() && second.started());
  int changes = 0;
  std::string last_text;
  // Both are still saving while this reads: the file must load as one list throughout.
  for (int look = 0; look < 200; ++look) {
    TPresets loaded;
    loaded.LoadFromFile(path);
    const std::vector<StoredPreset> contents = Contents(loaded);
    ASSERT_TRUE(contents == testing::SaverListA() || contents == testing::SaverListB());
    const std::string text = ReadBytes(path);
    changes += text != last_text ? 1 : 0;
    last_text = text;
  }
  const int first_status = first.Wait();
  const int second_status = second.Wait();
  // A failed save ends a saver with 3 and says why on standard error.
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << first_status;
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << second_status;
  EXPECT_EQ(Others(folder), std::vector<std::string>{});
  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Contents(loaded), testing::SaverListA());  // the last save of each is A
  std::cout << changes << " changes of the file seen while both saved" << std::endl;
}

// A temporary file as a save of path by process pid would name it.
std::string TemporaryFile(const std::string& path, long pid, long number) {
  return path + ".tmp-" + std::to_string(pid) + "-" + std::to_string(number);
}

TEST(KilledSave, NextSaveRemovesOnlyLeftoversOfDeadWriters) {
  TempFolder folder;
  const std::string path = folder.File(kFileName);
  WriteBytes(path, "[General]\nCount=0\n");
  TPresets presets;
  presets.Add("http://a");

  WriteBytes(TemporaryFile(path, 999999, 0), "left by a killed save");
  WriteBytes(TemporaryFile(path, 1, 4294967295), "");
  // A save in progress in another process: its file is locked for as long as it lives.
  const std::string in_progress = TemporaryFile(path, ::getpid() + 1, 7);
  WriteBytes(in_progress, "half written");
  const int holder = ::open(in_progress.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  // Names that only look like ours, and things that are no file of ours.
  const std::string lookalikes[] = {
      "Sonavire.ini.tmp-",     "Sonavire.ini.tmp-1",   "Sonavire.ini.tmp-1-",      "Sonavire.ini.tmp--1",
      "Sonavire.ini.tmp-1-2x", "Sonavire.ini.tmp-a-1", "Sonavire.ini.tmp-1-2.bak", "Sonavire.ini.tmp-1-2-3",
      "xSonavire.ini.tmp-1-2", "sonavire.ini.tmp-1-2", "Other.ini.tmp-1-2",        "Sonavire.ini.tmp",
  };
  for (const std::string& name : lookalikes) WriteBytes(folder.File(name), "not ours");
  std::filesystem::create_directory(TemporaryFile(path, 5, 6));
  WriteBytes(folder.File("outside"), "pointed at");
  std::filesystem::create_symlink("outside", TemporaryFile(path, 7, 8));

  presets.SaveToFile(path);

  std::vector<std::string> expected(std::begin(lookalikes), std::end(lookalikes));
  for (const std::string& name :
       {std::string(kFileName), std::string("outside"), TemporaryFile(kFileName, 5, 6),
        TemporaryFile(kFileName, 7, 8), TemporaryFile(kFileName, ::getpid() + 1, 7)})
    expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Entries(), expected);
  EXPECT_EQ(ReadBytes(in_progress), "half written");
  EXPECT_EQ(ReadBytes(folder.File("outside")), "pointed at");

  // Once its writer is gone, the next save takes it away.
  ::close(holder);
  presets.SaveToFile(path);
  EXPECT_FALSE(std::filesystem::exists(in_progress));
  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(loaded.Count(), 1);
}

}  // namespace
}  // namespace sonavire
