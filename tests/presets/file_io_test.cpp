/*
 * Exercises whole-file writing and reading against a real temporary folder. Each write test ends
 * by listing the folder, so a temporary file left behind by a success, a failed rename or a
 * refusal shows up as an extra entry. The read test sorts results into read, missing and failed.
 */
#include "base/file_io.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace sonavire {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(ReplaceFileAtomically, WritesNewAndReplacesOld) {
  TempFolder folder;
  const std::string path = folder.File("file");
  ASSERT_TRUE(ReplaceFileAtomically(path, "first"));
  EXPECT_EQ(ReadBytes(path), "first");
  ASSERT_TRUE(ReplaceFileAtomically(path, ""));
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"file"});
}

TEST(ReplaceFileAtomically, FailedRenameRemovesTheTemporaryFile) {
  // The temporary file is written, then the rename over a folder fails.
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "target");
  // The file inside shows that the failed call left the folder's content alone.
  WriteBytes(folder.File("target/inside"), "kept");
  EXPECT_FALSE(ReplaceFileAtomically(folder.File("target"), "new"));
  EXPECT_EQ(ReadBytes(folder.File("target/inside")), "kept");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"target"});
}

// A rename would succeed over a pipe, so the refusal has to come from a look at what the path is,
// not from a failing rename.
TEST(ReplaceFileAtomically, NeverPutsAFileInPlaceOfAPipe) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(ReplaceFileAtomically(folder.File("pipe"), "x"));
  EXPECT_TRUE(std::filesystem::is_fifo(folder.path() / "pipe"));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"pipe"});
}

TEST(ReadRegularFile, TellsMissingFromUnreadable) {
  TempFolder folder;
  WriteBytes(folder.File("file"), std::string("a\0b", 3));
  const FileContents file = ReadRegularFile(folder.File("file"));
  EXPECT_EQ(file.outcome, FileContents::Outcome::kRead);
  // The length of 3 keeps the NUL in the middle, so the read must not stop there.
  EXPECT_EQ(file.bytes, std::string("a\0b", 3));
  EXPECT_EQ(ReadRegularFile(folder.File("none")).outcome, FileContents::Outcome::kMissing);
  EXPECT_EQ(ReadRegularFile(folder.path().string()).outcome, FileContents::Outcome::kFailed);
  // This device never reaches an end of file; reading it until the end would hang the test.
  EXPECT_EQ(ReadRegularFile("/dev/zero").outcome, FileContents::Outcome::kFailed);
}

}  // namespace
}  // namespace sonavire
