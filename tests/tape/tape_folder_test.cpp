// The tape folder: where it is, made 0700 with files 0600, refused when it is not safely
// ours, and the sweep that removes only the tape files no running program holds.
#include "tape/tape_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "../presets/temp_folder.h"
#include "error/engine_error.h"
#include "tape/disk_tape.h"

namespace sonavire::engine {
namespace {

// Runs the tape folder's path rule, its creation, its refusals and its sweep against real files.
// The tests that touch the disk each work in a TempFolder of their own, let DiskTape::Create act
// under the small limits given here, and then look at modes, at which files exist, or at the text
// of a thrown EngineError. The sweep is reached in two ways: called on an open folder descriptor,
// and through Create, which runs it too. The last test needs a second process, and two pipes keep
// the steps of both in order.
DiskTapeLimits Small() {
  DiskTapeLimits limits;
  limits.max_bytes = 1 << 16;
  limits.min_bytes = 0;
  return limits;
}

// Uses lstat, so a link would show its own mode and not its target's. The mask 07777 keeps the
// set-id and sticky bits, so a stray one fails a comparison with 0700 too. If lstat fails, the
// zeroed struct gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Catches EngineError alone: an exception of another type passes through and fails the test.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EngineError& error) {
    return error.what();
  }
  return "";
}

TEST(TapeFolder, PathFromTheEnvironment) {
  EXPECT_EQ(TapeFolderPath("/x/cache", "/home/a"), "/x/cache/sonavire");
  EXPECT_EQ(TapeFolderPath(nullptr, "/home/a"), "/home/a/.cache/sonavire");
  EXPECT_EQ(TapeFolderPath("", "/home/a"), "/home/a/.cache/sonavire");
  // A relative cache path is passed over for the home folder, since it would mean another place
  // for each working directory.
  EXPECT_EQ(TapeFolderPath("relative", "/home/a"), "/home/a/.cache/sonavire");
  EXPECT_NE(MessageOf([] { TapeFolderPath(nullptr, nullptr); }).find("Time shift is off"), std::string::npos);
}

TEST(TapeFolder, NamesOfTapeFiles) {
  EXPECT_TRUE(IsTapeFileName("tape-123-0.raw"));
  EXPECT_TRUE(IsTapeFileName("tape-1-42.raw"));
  // Near misses: a number missing, a part that is not digits, and text before or after a name that
  // would otherwise fit. Both numbers are required and the whole name has to match.
  for (const char* name : {"tape-123.raw", "tape--1.raw", "tape-1-.raw", "tape-1-2.raw.tmp", "tape-a-1.raw",
                           "notes.txt", "tape-.raw", "xtape-1-2.raw"})
    EXPECT_FALSE(IsTapeFileName(name)) << name;
}

// Made 0700 (and the cache folder above it) whatever the umask lets through, the tape
// file 0600 and named as a tape; the file goes with its tape.
TEST(TapeFolder, FolderIs0700AndTapeFile0600AndGoesWithItsTape) {
  sonavire::testing::TempFolder temp;
  const std::string folder = temp.File("cache") + "/sonavire";
  // With no umask the modes seen are the ones the code asked for. Under a mask of 077 even a
  // folder made with 0777 would come out as 0700 and pass. The mask belongs to the whole process,
  // so it is put back right after Create.
  const mode_t old_mask = ::umask(0);
  std::unique_ptr<DiskTape> tape = DiskTape::Create(folder, Small());
  ::umask(old_mask);
  EXPECT_EQ(ModeOf(temp.File("cache")), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  // A copy, because the path is still needed after the tape is destroyed.
  const std::string path = tape->path();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
  EXPECT_TRUE(IsTapeFileName(std::filesystem::path(path).filename().string()));
  EXPECT_EQ(ModeOf(path), 0600u);
  tape.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TapeFolder, RefusesAFolderThatIsNotSafelyOurs) {
  // One way for the folder to be wrong: make builds it at folder, with other as a spare path
  // beside it, and words must appear in the refusal.
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& other)> make;
    const char* words;
    bool root_only;
  };
  const Case cases[] = {
      {"a link to a folder of ours",
       [](const std::string& folder, const std::string& other) {
         ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
         // The target is a 0700 folder of ours, so the link itself is the one thing to refuse.
         ASSERT_EQ(::symlink(other.c_str(), folder.c_str()), 0);
       },
       "is a link", false},
      {"group-writable",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         // Set by chmod because mkdir's mode passes through the umask: 0770 under 022 would become
         // 0750, no longer group-writable.
         ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
       },
       "may be written by other users", false},
      {"writable by others",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         // 0703 gives the group nothing, so this case rests on the write bit for others alone.
         ASSERT_EQ(::chmod(folder.c_str(), 0703), 0);
       },
       "may be written by other users", false},
      {"a file",
       [](const std::string& folder, const std::string&) { sonavire::testing::WriteBytes(folder, "x"); },
       "is not a folder", false},
      {"under a file",
       [](const std::string& folder, const std::string&) {
         // The loop below made this parent folder and it is still empty, so rmdir can remove it.
         // With a file in its place, no folder can be made beneath it.
         ASSERT_EQ(::rmdir(std::filesystem::path(folder).parent_path().c_str()), 0);
         sonavire::testing::WriteBytes(std::filesystem::path(folder).parent_path(), "x");
       },
       "cannot be made", false},
      {"another user's",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(::chown(folder.c_str(), 54321, 54321), 0);
       },
       "belongs to another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_only && ::geteuid() != 0) continue;  // only root may give a folder away
    sonavire::testing::TempFolder temp;
    ASSERT_EQ(::mkdir(temp.File("cache").c_str(), 0700), 0);
    const std::string folder = temp.File("cache") + "/sonavire";
    c.make(folder, temp.File("elsewhere"));
    const std::string message = MessageOf([&] { DiskTape::Create(folder, Small()); });
    EXPECT_NE(message.find(c.words), std::string::npos) << message;
    EXPECT_NE(message.find(folder), std::string::npos) << message;
  }
}

// A tape file nobody holds is a crash's leftover and goes; the file of a live tape (this
// program's, or another program's: a child holds one) stays, and so does anything else.
TEST(TapeFolder, SweepRemovesOnlyTapeFilesNoRunningProgramHolds) {
  sonavire::testing::TempFolder temp;
  const std::string folder = temp.File("cache") + "/sonavire";
  std::unique_ptr<DiskTape> live = DiskTape::Create(folder, Small());
  ASSERT_EQ(live->Append(std::vector<uint8_t>(1000, 7)), AppendOutcome::kTaped);

  // The child sends its tape's path through ready; a byte through done lets it end.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors. A normal return would destroy its
  // copy of live and with it remove the parent's file, and would go on running tests in the child.
  if (child == 0) {
    // Another program's live tape: held until the parent says.
    std::unique_ptr<DiskTape> theirs = DiskTape::Create(folder, Small());
    const std::string path = theirs->path();
    (void)!::write(ready[1], path.data(), path.size());
    char byte;
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  char child_path[4096] = {};
  // Blocks until the child's tape exists, so the sweep below is sure to meet it. Reading one byte
  // less than the buffer holds leaves a final zero, which makes child_path a C string.
  ASSERT_GT(::read(ready[0], child_path, sizeof child_path - 1), 0);

  const std::string leftover = folder + "/tape-99999-3.raw";
  sonavire::testing::WriteBytes(leftover, "left by a crash");
  const std::string other = folder + "/notes.txt";
  sonavire::testing::WriteBytes(other, "not a tape");

  {
    const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    // The count is the leftover alone; the two held tapes and notes.txt are not in it.
    EXPECT_EQ(SweepLeftoverTapes(folder_fd.get()), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(live->path()));
  EXPECT_TRUE(std::filesystem::exists(child_path));
  // Reading the bytes back shows that the live tape still works, not just that its name is still
  // there.
  std::vector<uint8_t> buffer(1000);
  EXPECT_EQ(live->Read(0, buffer).status, DiskTapeRead::Status::kRead);
  EXPECT_EQ(buffer, std::vector<uint8_t>(1000, 7));

  // The child ends without removing its tape (as a crash would): the next tape made
  // sweeps it.
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  // Waits for the child to be gone before the next Create; while it still ran, its tape would
  // count as held and stay.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(std::filesystem::exists(child_path));
  std::unique_ptr<DiskTape> next = DiskTape::Create(folder, Small());
  EXPECT_FALSE(std::filesystem::exists(child_path));
  EXPECT_TRUE(std::filesystem::exists(live->path()));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace sonavire::engine
