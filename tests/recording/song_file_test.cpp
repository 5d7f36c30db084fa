// Song files: never over an existing file, nothing left of one that failed, and clear
// messages for a full disk and a folder that cannot be written.
#include "recording/song_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "probe.h"

namespace sonavire::recording {
namespace {

using testing::ReadWhole;
using testing::TempFolder;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

size_t FilesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(SongFile, TakesTheNextNumberAndNeverReplacesAFile) {
  TempFolder temp;
  const std::filesystem::path folder = temp.path() / "Sonavire" / "Station";
  std::filesystem::create_directories(folder);
  testing::WriteWhole(folder / "Song.mp3", Bytes("theirs"));
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 3; ++i) {
    SongFile file(folder, "Song", "mp3");
    file.Write(Bytes("ours "));
    file.Write(Bytes(std::to_string(i)));
    EXPECT_EQ(file.written(), 6u);
    paths.push_back(file.Finish());
  }
  EXPECT_EQ(paths, (std::vector<std::filesystem::path>{folder / "Song (2).mp3", folder / "Song (3).mp3",
                                                       folder / "Song (4).mp3"}));
  EXPECT_EQ(ReadWhole(folder / "Song.mp3"), Bytes("theirs"));
  EXPECT_EQ(ReadWhole(folder / "Song (3).mp3"), Bytes("ours 1"));
  EXPECT_EQ(FilesIn(folder), 4u);  // no temporary file is left
}

TEST(SongFile, WhileBeingWrittenItHasNoSongsNameAndUnfinishedItLeavesNothing) {
  TempFolder temp;
  {
    SongFile file(temp.path() / "made" / "here", "Song", "aac");
    file.Write(Bytes("half"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "made" / "here" / "Song.aac"));
    EXPECT_EQ(FilesIn(temp.path() / "made" / "here"), 1u);
  }
  EXPECT_EQ(FilesIn(temp.path() / "made" / "here"), 0u);
}

TEST(SongFile, AFolderThatCannotBeMadeSaysSo) {
  TempFolder temp;
  // A file where the folder should be: no one, root included, can make the folder.
  testing::WriteWhole(temp.path() / "Sonavire", Bytes("a file"));
  try {
    SongFile file(temp.path() / "Sonavire" / "Station", "Song", "mp3");
    FAIL() << "no error";
  } catch (const RecordingError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot be made"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find((temp.path() / "Sonavire" / "Station").string()),
              std::string::npos);
  }
}

TEST(SongFile, AFullDiskSaysSo) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  try {
    WriteAll(fd, Bytes("any song at all"));
    ::close(fd);
    FAIL() << "no error";
  } catch (const RecordingError& error) {
    ::close(fd);
    EXPECT_EQ(std::string(error.what()), "The disk is full: The song was not saved.");
  }
  // A descriptor not open for writing names the reason.
  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_THROW(WriteAll(read_only, Bytes("x")), RecordingError);
  ::close(read_only);
}

}  // namespace
}  // namespace sonavire::recording
