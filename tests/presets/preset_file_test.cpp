/*
 * Checks how TPresets writes its list and settings to an INI file and reads them back. Tests build
 * a list in memory or write raw file text, pass it through SaveToFile or LoadFromFile, then
 * compare either the exact bytes on disk or a flattened copy of the list. Saving is treated as an
 * edit of whatever file is already there, so several tests start from hand-written text and expect
 * foreign lines to survive. Loading is expected to tolerate anything and fall back to empty or
 * default values, while a save that cannot be done must throw IniWriteError and leave the old file
 * alone. Each test works in a TempFolder of its own, so they share no files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "presets/presets.h"
#include "temp_folder.h"

namespace sonavire {
namespace {

using namespace std::string_literals;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Plain copy of the five preset fields compared here. The defaulted equality lets whole lists be
// checked with one EXPECT_EQ. Ids and NameOrigin are left out, so a test that cares about a name's
// origin must check it separately.
struct Stored {
  std::string url, name, genre;
  int32_t bit_rate = 0;
  int32_t metaint = 0;
  bool operator==(const Stored&) const = default;
};

// GoogleTest finds this operator through the namespace of Stored and uses it to print readable
// values when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Stored& s) {
  return out << "{" << s.url << " | " << s.name << " | " << s.genre << " | " << s.bit_rate << " | "
             << s.metaint << "}";
}

// Copies the presets out in list order, so a comparison of two results checks order as well as
// values.
std::vector<Stored> Contents(const TPresets& presets) {
  std::vector<Stored> stored;
  for (int i = 0; i < presets.Count(); ++i) {
    const TRadioPreset& p = presets.Items(i);
    stored.push_back({p.URL, p.Name, p.Genre, p.BitRate, p.Metaint});
  }
  return stored;
}

// Overwrites the same file on each call but loads it into a new TPresets, so one table row cannot
// leak presets into the next.
std::vector<Stored> LoadText(const TempFolder& folder, const std::string& text) {
  const std::string path = folder.File("Sonavire.ini");
  WriteBytes(path, text);
  TPresets presets;
  presets.LoadFromFile(path);
  return Contents(presets);
}

TEST(PresetFile, NewFileHoldsExactlyTheProgramsLines) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  TPresets presets;
  // Name is deliberately left unset here: the save has to write the URL in its place.
  TRadioPreset* preset = presets.Add("http://radio.example:8000/live");
  preset->Genre = "Rock";
  preset->BitRate = 128;
  preset->Metaint = 8192;
  presets.SaveToFile(path);

  // The exact text fixes the key order, the LF line ends and the absence of optional parts: no
  // settings section while the settings are at their defaults, and no NameGiven key for an
  // automatic name.
  EXPECT_EQ(ReadBytes(path),
            "[General]\nCount=1\n[Preset 0]\nURL=http://radio.example:8000/live\n"
            "Name=http://radio.example:8000/live\nGenre=Rock\nBitRate=128\nMetaint=8192\n");
  // The preset file must be the only entry left, so a temporary file used while saving may not
  // remain.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Sonavire.ini"});

  // The empty name went out as the URL and comes back as the name.
  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Contents(loaded), (std::vector<Stored>{{"http://radio.example:8000/live",
                                                    "http://radio.example:8000/live", "Rock", 128, 8192}}));
}

TEST(PresetFile, AwkwardValuesSurviveSaveAndLoad) {
  // Each row holds something an INI reader could easily damage: outer blanks and tabs, quotes,
  // extra equals signs, text shaped like a section header or a comment, bytes that are not valid
  // UTF-8, and 5000-character values. The 32-bit limits check that numbers keep their sign and
  // full range.
  const std::vector<Stored> saved = {
      {" http://padded/ ", " Padded Name ", "\tgenre\t", 1, 2},
      {"\"http://quoted/\"", "\"Quoted\"", "\"", INT32_MIN, INT32_MAX},
      {"http://x/?a=b&c==d", "a=b", "=", -1, 0},
      {"http://x/[x]", "[x]", "[Preset 9]", 0, 0},
      {"http://x/;y", "; not a comment", "# nor this", 0, 0},
      {"http://x/\xE9\xFF", "Caf\xE9 \xAB\xBB", "\x80\x81", 0, 0},
      {"http://x/" + std::string(5000, 'l'), std::string(5000, 'n'), std::string(5000, 'g'), 0, 0},
  };
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  TPresets presets;
  for (const Stored& s : saved) {
    // Add returns null for a URL already in the list, so the rows need distinct URLs for this
    // pointer to be usable.
    TRadioPreset* p = presets.Add(s.url);
    p->Name = s.name;
    p->Genre = s.genre;
    p->BitRate = s.bit_rate;
    p->Metaint = s.metaint;
  }
  presets.SaveToFile(path);

  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Contents(loaded), saved);
}

TEST(PresetFile, LineBreaksInValuesCannotAddPresets) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  TPresets presets;
  TRadioPreset* p = presets.Add("http://a/\r\n[Preset 1]\r\nURL=http://injected");
  p->Name = "two\nlines";
  p->Genre = "cr\ronly";
  presets.SaveToFile(path);

  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(
      Contents(loaded),
      (std::vector<Stored>{{"http://a/  [Preset 1]  URL=http://injected", "two lines", "cr only", 0, 0}}));
}

TEST(PresetFile, SaveKeepsWhatTheProgramDoesNotOwn) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  // The old file mixes what the save must update with what it must leave: other letter case in
  // section and key names, a space before an equals sign, foreign keys, comments, a line without
  // an equals sign, and a last line with no line end.
  WriteBytes(path,
             "; written by hand\n"
             "[general]\n"
             "Volume=7\n"
             "count = 5\n"
             "\n"
             "[Preset 0]\n"
             "URL=http://old0\n"
             "Name=Old 0\n"
             "Genre=\n"
             "BitRate=0\n"
             "Metaint=0\n"
             "[Window]\n"
             "Left=10\n"
             "this line has no equals sign\n"
             "[preset 1]\n"
             "url=http://old1\n"
             "Favourite=yes\n"
             "; end of preset 1\n"
             "[Preset 2]\n"
             "URL=http://old2\n"
             "[Preset 3]\n"
             "URL=http://old3\n"
             "[Preset 4]\n"
             "URL=http://old4");
  // Two presets replace a file that counted five, so sections 0 and 1 are updated while 2 to 4
  // become surplus.
  TPresets presets;
  presets.Add("http://new0")->Name = "New 0";
  TRadioPreset* second = presets.Add("http://new1");
  second->Genre = "Jazz";
  second->BitRate = 64;
  presets.SaveToFile(path);

  // A known key keeps its spelling and everything up to its equals sign; only the text after it is
  // replaced, so "count = 5" becomes "count =2". Keys missing from [preset 1] are added after its
  // last key line, Favourite=yes, and before the closing comment.
  EXPECT_EQ(ReadBytes(path),
            "; written by hand\n"
            "[general]\n"
            "Volume=7\n"
            "count =2\n"
            "\n"
            "[Preset 0]\n"
            "URL=http://new0\n"
            "Name=New 0\n"
            "Genre=\n"
            "BitRate=0\n"
            "Metaint=0\n"
            "[Window]\n"
            "Left=10\n"
            "this line has no equals sign\n"
            "[preset 1]\n"
            "url=http://new1\n"
            "Favourite=yes\n"
            "Name=http://new1\n"
            "Genre=Jazz\n"
            "BitRate=64\n"
            "Metaint=0\n"
            "; end of preset 1\n"
            "[Preset 2]\n"
            "URL=http://old2\n"
            "[Preset 3]\n"
            "URL=http://old3\n"
            "[Preset 4]\n"
            "URL=http://old4");

  // Count alone decides: the surplus sections are not read.
  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Contents(loaded), (std::vector<Stored>{{"http://new0", "New 0", "", 0, 0},
                                                   {"http://new1", "http://new1", "Jazz", 64, 0}}));
}

// Where a name came from rides in its preset's section: only a given name writes the key,
// so a file without it keeps every byte, and it reads back as it was.
TEST(PresetFile, AGivenNameIsMarkedAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  const std::string untouched =
      "[General]\nCount=1\n[Preset 0]\nURL=http://plain\nName=Test mp3 Radio\nGenre=\nBitRate=0\n"
      "Metaint=0\nMine=kept\n";
  WriteBytes(path, untouched);
  TPresets presets;
  presets.LoadFromFile(path);
  // Stops the test here if nothing was loaded, since Items(0) would throw on an empty list.
  ASSERT_EQ(presets.Count(), 1);
  EXPECT_EQ(presets.Items(0).NameOrigin, PresetNameOrigin::Automatic);
  presets.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), untouched);

  presets.Items(0).Name = "Mount";
  presets.Items(0).NameOrigin = PresetNameOrigin::Listener;
  TRadioPreset* directory = presets.Add("http://directory");
  directory->Name = "Caf\xC3\xA9 Z\xC3\xBCrich";
  directory->NameOrigin = PresetNameOrigin::Directory;
  // NameOrigin stays at its default, Automatic, so this section must come out without a NameGiven
  // key even though it has a name of its own.
  presets.Add("http://learned")->Name = "Server's";
  presets.SaveToFile(path);
  // A listener's name is marked with 1 and a directory's with the word directory. In Preset 0 the
  // new key goes after the foreign Mine=kept, at the end of the section's keys.
  EXPECT_EQ(ReadBytes(path),
            "[General]\nCount=3\n[Preset 0]\nURL=http://plain\nName=Mount\nGenre=\nBitRate=0\n"
            "Metaint=0\nMine=kept\nNameGiven=1\n"
            "[Preset 1]\nURL=http://directory\nName=Caf\xC3\xA9 Z\xC3\xBCrich\nGenre=\nBitRate=0\nMetaint=0\n"
            "NameGiven=directory\n"
            "[Preset 2]\nURL=http://learned\nName=Server's\nGenre=\nBitRate=0\nMetaint=0\n");

  TPresets loaded;
  loaded.LoadFromFile(path);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.Items(0).NameOrigin, PresetNameOrigin::Listener);
  EXPECT_EQ(loaded.Items(1).NameOrigin, PresetNameOrigin::Directory);
  EXPECT_EQ(loaded.Items(2).NameOrigin, PresetNameOrigin::Automatic);
  // Saved again unchanged: the same bytes.
  const std::string saved = ReadBytes(path);
  // Saving what was just loaded must change nothing, which shows that an update does not add keys
  // or blank lines each time it runs.
  loaded.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), saved);

  // Back to automatic: the key stays, emptied, and reads as automatic; a value written by
  // hand that is neither keeps the name as the listener's, and stays as written.
  loaded.Items(0).NameOrigin = PresetNameOrigin::Automatic;
  loaded.SaveToFile(path);
  TPresets again;
  again.LoadFromFile(path);
  EXPECT_EQ(again.Items(0).NameOrigin, PresetNameOrigin::Automatic);
  EXPECT_NE(ReadBytes(path).find("Mine=kept\nNameGiven=\n"), std::string::npos);
  WriteBytes(path, "[General]\nCount=1\n[Preset 0]\nURL=http://hand\nName=Hand\nNameGiven=yes\n");
  // The same object is loaded again, and its earlier three presets are replaced by the one in the
  // file.
  again.LoadFromFile(path);
  EXPECT_EQ(again.Items(0).NameOrigin, PresetNameOrigin::Listener);
  again.SaveToFile(path);
  // The hand-written yes already reads as Listener, so the save leaves it instead of turning it
  // into 1.
  EXPECT_NE(ReadBytes(path).find("NameGiven=yes\n"), std::string::npos);
  // A blank name given by hand gives nothing to keep.
  WriteBytes(path, "[General]\nCount=1\n[Preset 0]\nURL=http://hand\nName= \nNameGiven=1\n");
  again.LoadFromFile(path);
  EXPECT_EQ(again.Items(0).NameOrigin, PresetNameOrigin::Automatic);
}

TEST(PresetFile, TheProgramsSettingsLiveInASectionOfTheirOwn) {
  TempFolder folder;
  // CR LF line ends are used so that the checks below also show that added lines follow the file's
  // own line ends.
  const std::string path = folder.File("Sonavire.ini");
  // A file that never had them keeps every byte while the settings stay at their defaults.
  const std::string foreign = "; hand-made\r\n[General]\r\nCount=0\r\n[Other]\r\nKey=1\r\n";
  WriteBytes(path, foreign);
  TPresets presets;
  presets.LoadFromFile(path);
  EXPECT_EQ(presets.Settings, ProgramSettings{});
  presets.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), foreign);

  // Only volume and muting are given, so Notifications keeps its default of true and no key is
  // written for it below.
  presets.Settings = {30, true};
  presets.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), foreign + "[Sonavire]\r\nVolume=30\r\nMuted=1\r\n");
  TPresets again;
  again.LoadFromFile(path);
  EXPECT_EQ(again.Settings, (ProgramSettings{30, true}));
  // Back to the defaults: the section stays, with the default values.
  again.Settings = {};
  // Default values are left out only while the keys are absent. Once the section exists its keys
  // are updated, or the old volume of 30 would come back at the next load.
  again.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), foreign + "[Sonavire]\r\nVolume=100\r\nMuted=0\r\n");
  // Notifications turned off add their key, which then stays when turned on again.
  again.Settings.Notifications = false;
  again.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), foreign + "[Sonavire]\r\nVolume=100\r\nMuted=0\r\nNotifications=0\r\n");
  again.Settings.Notifications = true;
  again.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), foreign + "[Sonavire]\r\nVolume=100\r\nMuted=0\r\nNotifications=1\r\n");

  // Values a hand may have written.
  struct Row {
    const char* section;
    ProgramSettings expected;
  };
  // Volume is limited to 0 to 100, so 250 gives 100 and -4 gives 0, while text that is no number
  // gives the default of 100. Blanks around 7 are ignored. For the two switches, words such as yes
  // and off are not understood and leave the default.
  for (const Row& row :
       {Row{"[Sonavire]\nVolume=250\nMuted=yes\n", {100, false}},
        Row{"[Sonavire]\nVolume=-4\nMuted=1\n", {0, true}}, Row{"[Sonavire]\nVolume=loud\n", {100, false}},
        Row{"[sonavire]\nvolume= 7 \n", {7, false}},
        Row{"[Sonavire]\nNotifications=0\n", {100, false, false}},
        Row{"[Sonavire]\nNotifications=off\n", {100, false, true}}}) {
    SCOPED_TRACE(row.section);
    WriteBytes(path, row.section);
    TPresets read;
    read.LoadFromFile(path);
    EXPECT_EQ(read.Settings, row.expected);
  }
}

TEST(PresetFile, LoadFollowsCountAndSkipsSectionsWithoutAPreset) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Stored> expected;
  };
  // Sections are numbered from 0, so Count=10 admits Preset 9 but not Preset 10. Numbers may be
  // hexadecimal with 0x or $: $80 gives 128 and 0x2000 gives 8192. A bit rate that does not parse
  // becomes 0, while a Count that does not parse means no presets at all. A missing Name loads as
  // empty, not as the URL.
  const Case cases[] = {
      {"count 2, only Preset 0",
       "[General]\nCount=2\n[Preset 0]\nURL=http://a\n",
       {{"http://a", "", "", 0, 0}}},
      {"blank and missing URLs leave no gap",
       "[General]\nCount=4\n[Preset 0]\nURL=http://a\n[Preset 1]\nURL=  \nName=blank\n"
       "[Preset 2]\nName=no url\n[Preset 3]\nURL=http://d\n",
       {{"http://a", "", "", 0, 0}, {"http://d", "", "", 0, 0}}},
      {"sections in any file order load in number order",
       "[Preset 2]\nURL=http://c\n[Preset 0]\nURL=http://a\n[General]\nCount=3\n"
       "[Preset 1]\nURL=http://b\n",
       {{"http://a", "", "", 0, 0}, {"http://b", "", "", 0, 0}, {"http://c", "", "", 0, 0}}},
      {"integer rules for numbers",
       "[General]\nCount=0x2\n[Preset 0]\nURL=http://a\nBitRate=abc\nMetaint=0x2000\n"
       "[Preset 1]\nURL=http://b\nBitRate=$80\nMetaint=  4096\n",
       {{"http://a", "", "", 0, 8192}, {"http://b", "", "", 128, 4096}}},
      {"a second URL equal but for case is skipped whole",
       "[General]\nCount=3\n[Preset 0]\nURL=http://A/\nName=first\n"
       "[Preset 1]\nURL=HTTP://a/\nName=second\nBitRate=99\n[Preset 2]\nURL=http://c\n",
       {{"http://A/", "first", "", 0, 0}, {"http://c", "", "", 0, 0}}},
      {"names matched without ASCII case, the first section counts",
       "[GENERAL]\ncount=2\n[preset 0]\nurl=http://a\nNAME=Alpha\n[Preset 0]\nURL=http://z\n"
       "[PRESET 1]\nUrl=http://b\n",
       {{"http://a", "Alpha", "", 0, 0}, {"http://b", "", "", 0, 0}}},
      {"only exact section numbers",
       "[General]\nCount=10\n[Preset 01]\nURL=http://leading-zero\n[Preset -1]\nURL=http://neg\n"
       "[Preset  2]\nURL=http://two-spaces\n[Preset 3x]\nURL=http://suffix\n"
       "[Preset4]\nURL=http://x\n"
       "[Preset 9]\nURL=http://nine\n[Preset 10]\nURL=http://ten\n",
       {{"http://nine", "", "", 0, 0}}},
      {"no count", "[Preset 0]\nURL=http://a\n", {}},
      {"negative count", "[General]\nCount=-1\n[Preset 0]\nURL=http://a\n", {}},
      {"count that is no number", "[General]\nCount=1x\n[Preset 0]\nURL=http://a\n", {}},
      {"empty file", "", {}},
      {"byte-order mark",
       "\xEF\xBB\xBF[General]\r\nCount=1\r\n[Preset 0]\r\nURL=http://a\r\n",
       {{"http://a", "", "", 0, 0}}},
  };
  TempFolder folder;
  // One folder serves all rows because LoadText rewrites the file each time; the row's description
  // is printed when it fails.
  for (const Case& c : cases) EXPECT_EQ(LoadText(folder, c.text), c.expected) << c.what;
}

TEST(PresetFile, HugeCountVisitsOnlyTheSectionsThere) {
  TempFolder folder;
  // Trying every number up to Count would take two billion lookups, so the load has to work from
  // the sections present. With this count 1999999999 is the last number allowed, and Preset 7
  // comes first because order follows the number, not the place in the file.
  EXPECT_EQ(LoadText(folder,
                     "[General]\nCount=2000000000\n"
                     "[Preset 1999999999]\nURL=http://last\n"
                     "[Preset 2000000000]\nURL=http://beyond-count\n"
                     "[Preset 7]\nURL=http://seven\n"
                     "[Preset 99999999999]\nURL=http://beyond-32-bits\n"),
            (std::vector<Stored>{{"http://seven", "", "", 0, 0}, {"http://last", "", "", 0, 0}}));
  // $7FFFFFFF is 2147483647, the largest 32-bit signed value, so the last number allowed is
  // 2147483646. This checks the limit where adding one to an index would overflow.
  EXPECT_EQ(LoadText(folder,
                     "[General]\nCount=$7FFFFFFF\n"
                     "[Preset 2147483647]\nURL=http://beyond-count\n"
                     "[Preset 2147483646]\nURL=http://last\n"),
            (std::vector<Stored>{{"http://last", "", "", 0, 0}}));
}

TEST(PresetFile, WhatCannotBeReadLoadsAsEmpty) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "a folder");
  // Opening a pipe for reading normally blocks until a writer appears, so a load that treated it
  // like a plain file would hang the test here.
  ASSERT_EQ(::mkfifo(folder.File("a pipe").c_str(), 0600), 0);
  // The s suffix keeps the zero byte and what follows; a plain literal would be cut short there.
  // Apart from that byte the text is a valid file with one preset, so the byte alone makes it load
  // as empty.
  WriteBytes(folder.File("binary"), "[General]\nCount=1\n[Preset 0]\nURL=http://a\0\n"s);
  const std::string paths[] = {folder.File("missing"), folder.File("a folder"), folder.File("a pipe"),
                               folder.File("binary"), folder.File("missing folder/Sonavire.ini")};
  for (const std::string& path : paths) {
    TPresets presets;
    // A preset is there beforehand, so a load that merely gave up without clearing the list would
    // fail the count check.
    presets.Add("http://left-from-before");
    presets.LoadFromFile(path);
    EXPECT_EQ(presets.Count(), 0) << path;
  }
}

TEST(PresetFile, EmptyUrlIsSavedThenDroppedAndTheRestRenumbered) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  TPresets presets;
  presets.Add("http://a");
  presets.Add("");
  presets.Add("http://c");
  presets.SaveToFile(path);
  // The empty name is replaced by the URL, which is empty too, so both keys are written without a
  // value.
  EXPECT_NE(ReadBytes(path).find("[Preset 1]\nURL=\nName=\nGenre=\n"), std::string::npos);

  TPresets loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Contents(loaded),
            (std::vector<Stored>{{"http://a", "http://a", "", 0, 0}, {"http://c", "http://c", "", 0, 0}}));
  loaded.SaveToFile(path);
  const std::string text = ReadBytes(path);
  EXPECT_NE(text.find("Count=2\n"), std::string::npos);
  EXPECT_NE(text.find("[Preset 1]\nURL=http://c\n"), std::string::npos);
  EXPECT_NE(text.find("[Preset 2]\nURL=http://c\n"), std::string::npos);  // surplus, kept
}

TEST(PresetFile, FailedSaveLeavesTheOldFileAndSaysWhere) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "Sonavire.ini");
  WriteBytes(folder.File("Sonavire.ini/inside"), "kept");
  // Four ways for a save to fail: a folder sits where the file should be, the parent folder is
  // missing, and two places under /proc where files cannot be created or replaced.
  const std::string paths[] = {folder.File("Sonavire.ini"), folder.File("no such folder/Sonavire.ini"),
                               "/proc/sonavire-presets-test/Sonavire.ini", "/proc/version"};
  TPresets presets;
  presets.Add("http://a");
  for (const std::string& path : paths) {
    try {
      presets.SaveToFile(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const IniWriteError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
  }
  EXPECT_EQ(ReadBytes(folder.File("Sonavire.ini/inside")), "kept");
  // A failed save must also clean up after itself, leaving no temporary file beside the target.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Sonavire.ini"});
}

TEST(PresetFile, FileOrFolderWeMayNotWriteStaysAsItWas) {
  // Root passes permission checks, so the saves below would succeed and the expected errors would
  // not come.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  const std::string old_text = "[General]\nCount=0\n; mine\n";
  TPresets presets;
  presets.Add("http://a");

  WriteBytes(path, old_text);
  // The folder is still writable, so replacing the file by a rename would work despite its mode.
  // The save must therefore respect the file's own write permission.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_THROW(presets.SaveToFile(path), IniWriteError);
  EXPECT_EQ(ReadBytes(path), old_text);

  // A file we may write but not read: keeping its contents is impossible, so keep it.
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  EXPECT_THROW(presets.SaveToFile(path), IniWriteError);
  // Read permission has to come back first, or the test could not look at the bytes itself.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(ReadBytes(path), old_text);

  // Now the file is writable but its folder is not, so no temporary file can be created beside it.
  // The save must fail rather than fall back to writing over the file in place.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
  EXPECT_THROW(presets.SaveToFile(path), IniWriteError);
  // Write permission is given back to the folder because its entries cannot be removed without it.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  EXPECT_EQ(ReadBytes(path), old_text);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Sonavire.ini"});
}

TEST(PresetFile, SaveReplacesABinaryFileAndKeepsModeAndLinks) {
  TempFolder folder;
  const std::string real = folder.File("real.ini");
  const std::string link = folder.File("Sonavire.ini");
  WriteBytes(real, "\0\0\0garbage\0"s);
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  // The link target is relative, so it has to be resolved from the link's own folder and not from
  // the working directory.
  std::filesystem::create_symlink("real.ini", link);

  TPresets presets;
  presets.Add("http://a");
  presets.SaveToFile(link);

  // Renaming a new file onto the link's path would replace the link and leave real.ini untouched;
  // the save has to follow the link and replace its target.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The old content is binary, so none of it is kept and the result equals a newly made file.
  EXPECT_EQ(ReadBytes(real),
            "[General]\nCount=1\n[Preset 0]\nURL=http://a\nName=http://a\nGenre=\nBitRate=0\n"
            "Metaint=0\n");
  struct stat status {};
  ASSERT_EQ(::stat(real.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions, which must still be 0600 and not
  // the mode a new file would get by default.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Sonavire.ini", "real.ini"}));
}

}  // namespace
}  // namespace sonavire
