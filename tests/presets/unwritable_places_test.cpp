// Places a save cannot write and files that are not text: the save says "Unable to write
// to <path>" or the load comes back empty, and the file that was there stays as it was.
// (A folder in place of the file, a missing folder and a pipe are in preset_file_test.)
//
// Permissions do not bind root, so when the test runs as root, what must meet them runs
// in a child process that has become the user "nobody".

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "presets/presets.h"
#include "stored_presets.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace sonavire {
namespace {

using namespace std::string_literals;
using testing::Contents;
using testing::ReadBytes;
using testing::StoredPreset;
using testing::TempFolder;
using testing::WriteBytes;

using sonavire::test::kNobody;
using sonavire::test::kNoGroup;
using sonavire::test::RunUnprivileged;

// Gives path to the user the unprivileged child runs as (a no-op when we are not root).
void HandToChild(const std::filesystem::path& path) {
  if (::geteuid() == 0 && ::lchown(path.c_str(), kNobody, kNoGroup) != 0) std::abort();
}

TEST(UnwritablePlaces, SaveSaysSoAndTheFileStaysAsItWas) {
  struct Case {
    const char* what;
    mode_t folder_mode, file_mode;
  };
  const Case cases[] = {
      {"read-only folder, writable file", 0555, 0644},
      {"writable folder, read-only file", 0755, 0444},
      {"read-only folder and file", 0555, 0444},
  };
  const std::string old_text = "; mine\n[General]\nCount=1\n[Preset 0]\nURL=http://old\nName=Old\n";
  const std::string leftover_text = "what a killed save left";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder top;
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);  // the child must get through
    const std::filesystem::path folder = top.path() / "presets";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "Sonavire.ini").string();
    const std::string leftover = path + ".tmp-999999-0";
    WriteBytes(path, old_text);
    WriteBytes(leftover, leftover_text);
    for (const auto& file : {folder, std::filesystem::path(path), std::filesystem::path(leftover)})
      HandToChild(file);
    ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);

    const std::string report = RunUnprivileged([&]() -> std::string {
      TPresets presets;
      presets.LoadFromFile(path);  // reading needs no write permission
      if (Contents(presets) != std::vector<StoredPreset>{{"http://old", "Old", "", 0, 0}})
        return "old file did not load";
      presets.Add("http://new");
      try {
        presets.SaveToFile(path);
        return "saved";
      } catch (const IniWriteError& error) {
        if (error.what() != "Unable to write to " + path) return "message: "s + error.what();
      }
      return "";
    });
    EXPECT_EQ(report, "");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(ReadBytes(path), old_text);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.file_mode);
    // No temporary file of the failed save. The killed save's may go or stay (a read-only
    // folder keeps it); it is never written to.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "Sonavire.ini" || name == "Sonavire.ini.tmp-999999-0") << name;
    }
    if (std::filesystem::exists(leftover)) {
      EXPECT_EQ(ReadBytes(leftover), leftover_text);
    }
  }
}

TEST(UnwritablePlaces, FileThatIsNotTextLoadsEmptyAndIsLeftAsItWas) {
  // What an editor writes when told to save the file as "Unicode": UTF-16 with its mark.
  auto utf16 = [](const std::string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) bytes += big_endian ? "\0"s + c : std::string(1, c) + '\0';
    return bytes;
  };
  const std::string ini = "[General]\r\nCount=1\r\n[Preset 0]\r\nURL=http://a\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-16 little-endian", utf16(ini, false)},
      {"UTF-16 big-endian", utf16(ini, true)},
      {"zeros a crash left in place of the text", std::string(4096, '\0')},
      {"the text, then zeros", ini + std::string(512, '\0')},
      {"an image", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10"s + ini},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.File("Sonavire.ini");
    WriteBytes(path, c.bytes);
    TPresets presets;
    presets.Add("http://from-before");
    presets.LoadFromFile(path);
    EXPECT_EQ(presets.Count(), 0);
    EXPECT_EQ(ReadBytes(path), c.bytes);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Sonavire.ini"});
  }
}

}  // namespace
}  // namespace sonavire
