// Stations of the directory in the presets: the id kept in the preset's section through a
// save and a load (and no key for other stations, nor left behind by a deleted one), the
// servers setting, a result added, and saved stations refreshed from an answer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/directory_presets.h"
#include "directory/directory_servers.h"
#include "presets/presets.h"
#include "temp_folder.h"

namespace sonavire::app {
namespace {

using directory::DirectoryStation;
using sonavire::testing::ReadBytes;
using sonavire::testing::TempFolder;
using sonavire::testing::WriteBytes;

constexpr const char* kUuid = "96062a7b-0601-11e8-ae97-52543be04c81";

// Leaves url_resolved unset; a test that needs it fills it in afterwards.
DirectoryStation Station(std::string uuid, std::string name, std::string url, int bitrate) {
  DirectoryStation station;
  station.uuid = std::move(uuid);
  station.name = std::move(name);
  station.url = std::move(url);
  // The empty entry between the commas is deliberate: the genre made from these tags must skip it
  // and read "jazz, smooth jazz".
  station.tags = "jazz,,smooth jazz";
  station.bitrate = bitrate;
  return station;
}

TEST(DirectoryPresets, TheIdIsSavedInThePresetsSectionAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  // A hand-written file: a foreign key in a preset's section, a comment.
  const std::string hand =
      "; mine\n[General]\nCount=1\n[Preset 0]\nURL=http://h/plain\nName=Plain\nGenre=\n"
      "BitRate=0\nMetaint=0\nMyKey=kept\n";
  // The text already has every key a save writes for a preset, the empty and zero ones too, so
  // loading and saving has nothing to add and the bytes can be compared whole.
  WriteBytes(path, hand);
  TPresets presets;
  presets.LoadFromFile(path);
  presets.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), hand);  // no station from the directory: not a byte more

  const AddedStation added = AddDirectoryStation(presets, Station(kUuid, "Jazz", "http://h/jazz", 96));
  ASSERT_TRUE(added.added);
  presets.SaveToFile(path);
  const std::string saved = ReadBytes(path);
  // Searched for as one block, which fixes the order of the keys and puts the id straight after
  // Metaint.
  EXPECT_NE(
      saved.find("[Preset 1]\nURL=http://h/jazz\nName=Jazz\nGenre=jazz, smooth jazz\nBitRate=96\nMetaint=0\n"
                 "DirectoryUuid=" +
                 std::string(kUuid) + "\n"),
      std::string::npos)
      << saved;
  // Adding a second station must not cost the first section its foreign key.
  EXPECT_NE(saved.find("MyKey=kept\n"), std::string::npos);
  // A new object, so what is checked below can only have come from the file.
  TPresets again;
  again.LoadFromFile(path);
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.Items(0).DirectoryUuid, "");
  EXPECT_EQ(again.Items(1).DirectoryUuid, kUuid);

  // The preset from the directory moves to section 0: the plain one in section 1 does not
  // inherit the id, and section 0's goes with its station.
  again.Remove(&again.Items(0));
  // The new station takes section 1, which still holds the other station's id in the file. A save
  // that wrote only its own keys and did not clear the old id would hand it to this station.
  again.Add("http://h/other");
  again.SaveToFile(path);
  TPresets third;
  third.LoadFromFile(path);
  ASSERT_EQ(third.Count(), 2);
  EXPECT_EQ(third.Items(0).DirectoryUuid, kUuid);
  EXPECT_EQ(third.Items(1).DirectoryUuid, "");
}

TEST(DirectoryPresets, TheServersSettingIsKeptOnlyWhereItIs) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  // The value has a space after the comma; it must come back as written, not split and joined
  // anew.
  WriteBytes(path,
             "[Sonavire]\nVolume=40\nMuted=0\nDirectoryServers=http://127.0.0.1:8080, https://m.example\n");
  TPresets presets;
  presets.LoadFromFile(path);
  EXPECT_EQ(presets.Settings.DirectoryServers, "http://127.0.0.1:8080, https://m.example");
  presets.SaveToFile(path);
  EXPECT_NE(ReadBytes(path).find("DirectoryServers=http://127.0.0.1:8080, https://m.example\n"),
            std::string::npos);

  const std::string without = "[General]\nCount=0\n[Sonavire]\nVolume=40\nMuted=0\n";
  // The same object is loaded again on purpose: the servers read from the first file must be
  // forgotten, or this save would write them into a file that never had the key.
  WriteBytes(path, without);
  presets.LoadFromFile(path);
  presets.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), without);
}

TEST(DirectoryPresets, TheEnvironmentNamesTheServersBeforeTheSetting) {
  const char* saved = std::getenv(directory::kDirectoryVariable);
  // Copied before the variable is changed, because the pointer from getenv may not survive a
  // setenv.
  const std::string before = saved ? saved : "";
  ::setenv(directory::kDirectoryVariable, "http://127.0.0.1:1,http://127.0.0.1:2/", 1);
  // The variable wins over the setting. Its list is split at the comma, and the slash at the end
  // of the second address is dropped.
  EXPECT_EQ(directory::ChosenServers("https://m.example"),
            (std::vector<std::string>{"http://127.0.0.1:1", "http://127.0.0.1:2"}));
  ::setenv(directory::kDirectoryVariable, "not a url", 1);
  // A variable with no usable address counts as not set, so the setting is used.
  EXPECT_EQ(directory::ChosenServers("https://m.example"), std::vector<std::string>{"https://m.example"});
  ::unsetenv(directory::kDirectoryVariable);
  EXPECT_EQ(directory::ChosenServers(""), std::vector<std::string>{});
  // The environment belongs to the whole process, so the old value goes back for later tests. If
  // there was none, the variable is already unset, as it was found.
  if (saved) ::setenv(directory::kDirectoryVariable, before.c_str(), 1);
}

TEST(DirectoryPresets, AddingAKnownAddressKeepsThePresetAndGivesItTheId) {
  TPresets presets;
  // Differs from the directory's address only in the case of the scheme, which must not make it
  // another station.
  TRadioPreset* mine = presets.Add("HTTP://h/Jazz");
  mine->Name = "My jazz";
  DirectoryStation station = Station(kUuid, "Jazz", "http://h/Jazz", 96);
  station.url_resolved = "http://h/Jazz";
  const AddedStation added = AddDirectoryStation(presets, station);
  EXPECT_FALSE(added.added);
  // The result names the preset that was already there, so a caller can go on with it whether or
  // not one was added.
  EXPECT_EQ(added.preset_id, mine->Id());
  EXPECT_EQ(presets.Count(), 1);
  EXPECT_EQ(mine->Name, "My jazz");
  // The id is the one thing taken over; with it, a later refresh can find this preset.
  EXPECT_EQ(mine->DirectoryUuid, kUuid);
}

TEST(DirectoryPresets, ARefreshUpdatesNameBitRateAndAddressAndSaysWhat) {
  TPresets presets;
  AddDirectoryStation(presets, Station("aaaa-1", "Old name", "http://h/one", 64));
  AddDirectoryStation(presets, Station("bbbb-2", "Moves", "http://h/two", 128));
  AddDirectoryStation(presets, Station("cccc-3", "Collides", "http://h/three", 0));
  AddDirectoryStation(presets, Station("dddd-4", "Unchanged", "http://h/four", 32));
  AddDirectoryStation(presets, Station("eeee-5", "Not in the answer", "http://h/five", 32));
  // The station that will move is the active one. A preset's id changes with its address, so the
  // refresh gets a pointer and must update the value.
  uint64_t active = presets.Items(1).Id();
  const uint64_t moving = active;

  // The answer covers each outcome: a new name and bit rate, a new address, an address already
  // taken, no change, and a station that is not among the presets.
  const std::vector<std::string> changes = ApplyRefresh(
      presets,
      {Station("aaaa-1", "New name", "http://h/one", 96), Station("bbbb-2", "Moves", "http://h/two-new", 128),
       Station("cccc-3", "Collides", "http://h/one", 0), Station("dddd-4", "Unchanged", "http://h/four", 32),
       Station("ffff-6", "Stranger", "http://h/six", 1)},
      &active);
  // One line per preset with something to tell, opening with its name from before the refresh. The
  // unchanged station, the missing one and the stranger give none.
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "Old name: named \"New name\", 96 kbps",
                         "Moves: now at http://h/two-new",
                         "Collides: its new address http://h/one is another preset's; kept the old one",
                     }));
  ASSERT_EQ(presets.Count(), 5);
  // The old id no longer finds anything, so a caller that kept it instead of the updated one would
  // lose its station.
  EXPECT_EQ(presets.FindById(moving), nullptr);
  const TRadioPreset* moved = presets.FindById(active);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->URL, "http://h/two-new");
  EXPECT_EQ(moved->Name, "Moves");
  EXPECT_EQ(moved->Genre, "jazz, smooth jazz");
  EXPECT_EQ(moved->DirectoryUuid, "bbbb-2");
  EXPECT_EQ(presets.Items(0).Name, "New name");
  EXPECT_EQ(presets.Items(0).BitRate, 96);
  // The colliding station keeps its old address and its id, so no two presets share an address and
  // a later refresh can try again.
  EXPECT_EQ(presets.FindByUrl("http://h/three")->DirectoryUuid, "cccc-3");
  EXPECT_EQ(presets.FindByUrl("http://h/six"), nullptr);
  // A moved preset goes to the end of the list, hence bbbb-2 last. The station missing from the
  // answer stays where it was.
  EXPECT_EQ(DirectoryUuids(presets),
            (std::vector<std::string>{"aaaa-1", "cccc-3", "dddd-4", "eeee-5", "bbbb-2"}));
}

// The directory's name is given (kept when the station plays), and a refresh brings its
// new one; a name the listener gave stays whatever the directory says.
TEST(DirectoryPresets, TheDirectorysNameIsGivenAndTheListenersOutlivesARefresh) {
  TPresets presets;
  AddDirectoryStation(presets, Station("aaaa-1", "Directory's", "http://h/one", 64));
  AddDirectoryStation(presets, Station("bbbb-2", "Renamed", "http://h/two", 64));
  AddDirectoryStation(presets, Station("cccc-3", "", "http://h/three", 64));
  EXPECT_EQ(presets.Items(0).NameOrigin, PresetNameOrigin::Directory);
  EXPECT_EQ(presets.Items(2).NameOrigin, PresetNameOrigin::Automatic);  // no name: the server's
  // The name and its origin are set together; the origin is what protects the name from the
  // refresh below.
  presets.Items(1).Name = "Mine";
  presets.Items(1).NameOrigin = PresetNameOrigin::Listener;

  const std::vector<std::string> changes =
      ApplyRefresh(presets, {Station("aaaa-1", "Directory's new", "http://h/one", 64),
                             Station("bbbb-2", "Theirs", "http://h/2", 64)});
  // For the second station the directory's "Theirs" is neither applied nor reported, while its new
  // address is both.
  EXPECT_EQ(changes,
            (std::vector<std::string>{"Directory's: named \"Directory's new\"", "Mine: now at http://h/2"}));
  // Looked up by address, because the move has shifted the positions in the list.
  EXPECT_EQ(presets.FindByUrl("http://h/one")->Name, "Directory's new");
  // The origin survives the renaming, so the next refresh may rename the station again.
  EXPECT_EQ(presets.FindByUrl("http://h/one")->NameOrigin, PresetNameOrigin::Directory);
  EXPECT_EQ(presets.FindByUrl("http://h/2")->Name, "Mine");
  EXPECT_EQ(presets.FindByUrl("http://h/2")->NameOrigin, PresetNameOrigin::Listener);
}

}  // namespace
}  // namespace sonavire::app
