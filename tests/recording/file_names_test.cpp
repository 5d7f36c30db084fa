// File names made safe, the music folder read from user-dirs.dirs, and the ID3v2 tag
// read back by ffprobe.
#include "recording/file_names.h"

#include <gtest/gtest.h>

#include "probe.h"
#include "recording/frame_scan.h"
#include "recording/id3_tag.h"
#include "test_station.h"

namespace sonavire::recording {
namespace {

// Characters are replaced one for one by an underscore, as are leading dots, while outer spaces
// and trailing dots are dropped. The fallback is used when nothing is left.
TEST(FileNames, UnsafeCharactersAreReplacedAndEmptyNamesFallBack) {
  struct Case {
    std::string name;
    std::string safe;
  };
  // The é takes bytes 199 and 200, counted from 0, so a cut at 200 bytes would split it. The whole
  // character goes and 199 bytes remain.
  const std::string long_name = std::string(199, 'a') + "\xC3\xA9" + "tail";  // é across the limit
  const Case cases[] = {
      {"Artist - Title", "Artist - Title"},
      {"AC/DC - Back\\In: Black?", "AC_DC - Back_In_ Black_"},
      {"a*b\"c<d>e|f", "a_b_c_d_e_f"},
      {std::string("nul\0here", 8), "nul_here"},
      {"tab\there\nand\x7F", "tab_here_and_"},
      {".hidden", "_hidden"},
      {"..", "__"},
      {".", "_"},
      {"...and more", "___and more"},
      {"  spaced  ", "spaced"},
      {"ends with dots...", "ends with dots"},
      {"", "fallback"},
      {"   ", "fallback"},
      {"Caf\xC3\xA9 \xE2\x99\xAB", "Caf\xC3\xA9 \xE2\x99\xAB"},
      {long_name, std::string(199, 'a')},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(SafeFileName(item.name, "fallback"), item.safe);
  }
  // Each note is three bytes, so a limit of 5 falls inside the second one and just the first is
  // kept.
  EXPECT_EQ(CutAtCharacter("\xE2\x99\xAB\xE2\x99\xAB", 5), "\xE2\x99\xAB");
  // The first file of a name carries no number; later ones get it in brackets before the
  // extension.
  EXPECT_EQ(NumberedName("Song", 1, "mp3"), "Song.mp3");
  EXPECT_EQ(NumberedName("Song", 3, "mp3"), "Song (3).mp3");
  // The slash in the station name must not create another folder level, so the name is made safe
  // before it is joined to the path.
  EXPECT_EQ(StationFolder("/m", "Radio/One"), std::filesystem::path("/m/Sonavire/Radio_One"));
  EXPECT_EQ(StationFolder("/m", ""), std::filesystem::path("/m/Sonavire/Station"));
  const std::string time = TimeName(std::chrono::system_clock::now());
  EXPECT_EQ(time.size(), 19u);
  // A time name must pass through unchanged, which rules out colons between its parts.
  EXPECT_EQ(SafeFileName(time, "x"), time);
}

// A memory stick's file system keeps device names on Windows: a song or station named
// after one would be a file nobody can open or delete there. Characters that change how
// a name reads (C1 controls, bidirectional overrides) go as well.
TEST(FileNames, DeviceNamesAndMisleadingCharactersAreMadeSafe) {
  struct Case {
    std::string name;
    std::string safe;
  };
  const Case cases[] = {
      {"con", "con_"},
      {"CON", "CON_"},
      {"Prn", "Prn_"},
      {"aux", "aux_"},
      {"nul", "nul_"},
      {"NUL.live", "NUL_.live"},
      {"con.tar.gz", "con_.tar.gz"},
      {"nul .txt", "nul_ .txt"},
      {"con...", "con_"},   // the dots at the end go first
      {"  aux  ", "aux_"},  // and the spaces
      {"com1", "com1_"},
      {"COM9", "COM9_"},
      {"lpt0", "lpt0_"},
      {"LPT5.x", "LPT5_.x"},
      {"COM\xC2\xB9", "COM\xC2\xB9_"},  // superscript one
      {"lpt\xC2\xB3", "lpt\xC2\xB3_"},  // superscript three
      {"conin$", "conin$_"},
      {"CONOUT$", "CONOUT$_"},
      // Not device names.
      {"com", "com"},
      {"com10", "com10"},
      {"lpt", "lpt"},
      {"COM\xC2\xB4", "COM\xC2\xB4"},  // an acute accent, after the superscripts
      {"console", "console"},
      {"connection.mp3", "connection.mp3"},
      {"Con - Live", "Con - Live"},
      {"icon", "icon"},
      {"a.con", "a.con"},
      {"_con", "_con"},
      {".con", "_con"},  // the leading dot went
      // C1 controls, each sequence one '_'.
      {"a\xC2\x80"
       "b\xC2\x9F"
       "c",
       "a_b_c"},
      {"\xC2\x85next line", "_next line"},
      {"keep \xC2\xA0 and \xC2\xA9", "keep \xC2\xA0 and \xC2\xA9"},  // no-break space, copyright
      // Bidirectional embeddings, overrides and isolates.
      {"song\xE2\x80\xAE"
       "3pm.exe",
       "song_3pm.exe"},  // right-to-left override
      {"\xE2\x80\xAA"
       "a\xE2\x80\xAB"
       "b\xE2\x80\xAC"
       "c\xE2\x80\xAD",
       "_a_b_c_"},
      {"\xE2\x81\xA6"
       "x\xE2\x81\xA7"
       "y\xE2\x81\xA8"
       "z\xE2\x81\xA9",
       "_x_y_z_"},
      // An en dash, a right-to-left mark and a word joiner, near the refused ones, stay.
      {"en\xE2\x80\x93"
       "dash \xE2\x80\x8F"
       "mark \xE2\x81\xA0"
       "joiner",
       "en\xE2\x80\x93"
       "dash \xE2\x80\x8F"
       "mark \xE2\x81\xA0"
       "joiner"},
      {"\xE2\x80\xAE"
       "con",
       "_con"},                  // no device name once the override is a '_'
      {"\xE2\x80", "\xE2\x80"},  // a sequence cut short stays as it came
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(SafeFileName(item.name, "fallback"), item.safe);
  }
  // The song's file and the station's folder.
  EXPECT_EQ(NumberedName(SafeFileName("con", "x"), 1, "mp3"), "con_.mp3");
  EXPECT_EQ(NumberedName(SafeFileName("Aux", "x"), 2, "mp3"), "Aux_ (2).mp3");
  EXPECT_EQ(StationFolder("/m", "NUL"), std::filesystem::path("/m/Sonavire/NUL_"));
  EXPECT_EQ(StationFolder("/m", "Com3.fm"), std::filesystem::path("/m/Sonavire/Com3_.fm"));
  // A long name keeps to the limit with the '_' added.
  const std::string long_device = "con." + std::string(kMaxNameBytes, 'x');
  const std::string safe = SafeFileName(long_device, "x");
  EXPECT_EQ(safe.size(), kMaxNameBytes);
  EXPECT_TRUE(safe.starts_with("con_.xxx"));
}

TEST(FileNames, TheMusicFolderComesFromUserDirs) {
  struct Case {
    const char* name;
    std::string text;
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {"home relative", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/u/Musik"},
      {"absolute, among others",
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR = \"/srv/music\"\n", "/srv/music"},
      {"escaped quote", "XDG_MUSIC_DIR=\"$HOME/My \\\"Tunes\\\"\"\n", "/home/u/My \"Tunes\""},
      {"the home itself", "XDG_MUSIC_DIR=\"$HOME\"", "/home/u"},
      {"no such line", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/home/u/Music"},
      {"another variable", "XDG_MUSIC_DIR=\"$(rm -rf ~)/x\"\n", "/home/u/Music"},
      {"relative", "XDG_MUSIC_DIR=\"Music2\"\n", "/home/u/Music"},
      {"unquoted", "XDG_MUSIC_DIR=$HOME/Music2\n", "/home/u/Music"},
      {"unclosed", "XDG_MUSIC_DIR=\"$HOME/Music2\n", "/home/u/Music"},
      {"the last one counts", "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"\n", "/b"},
      {"empty", "", "/home/u/Music"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(MusicFolderOf(item.text, "/home/u"), item.folder);
  }
}

TEST(Id3Tag, FfprobeReadsTheTitleAndArtist) {
  struct Case {
    std::string artist;
    std::string title;
  };
  const Case cases[] = {{"Tone", "Caf\xC3\xA9 \xE2\x99\xAB"}, {"", "Only a title"}};
  const std::vector<uint8_t> audio = test::EncodeTone(test::Codec::Mp3, 440.0, 1.0, 44100, 2, 128);
  for (const Case& item : cases) {
    SCOPED_TRACE(item.title);
    // An ID3v2 tag stands before the audio, so the encoded frames are appended to it.
    std::vector<uint8_t> file = Id3v2Tag(item.artist, item.title);
    // The tag is skipped whole by the cutter as well.
    file.insert(file.end(), audio.begin(), audio.end());
    EXPECT_EQ(DetectContainer(file), Container::Mpeg);
    testing::TempFolder folder;
    testing::WriteWhole(folder.path() / "song.mp3", file);
    const std::string json = testing::ProbeJson(folder.path() / "song.mp3");
    EXPECT_NE(json.find("\"title\": \"" + item.title + "\""), std::string::npos) << json;
    // Compares two yes-or-no answers: the artist key must be there exactly when an artist was
    // given, so an empty artist may not leave an empty field behind.
    EXPECT_EQ(json.find("\"artist\"") != std::string::npos, !item.artist.empty()) << json;
    if (!item.artist.empty()) {
      EXPECT_NE(json.find("\"artist\": \"" + item.artist + "\""), std::string::npos) << json;
    }
    EXPECT_NE(json.find("\"codec_name\": \"mp3\""), std::string::npos);
  }
  // A text ends at a NUL (an artist that is nothing before it gives no artist frame), and
  // a very long one is cut at a character: 64 KiB and a frame header at most.
  EXPECT_EQ(Id3v2Tag(std::string("\0Artist", 7), std::string("Title\0more", 10)), Id3v2Tag("", "Title"));
  std::string long_title(70'000, 'a');
  // Places a two-byte é at offsets 65535 and 65536. A cut at 65536 bytes would keep only its first
  // half, so the text has to end one byte earlier.
  long_title[65'535] = '\xC3';
  long_title[65'536] = '\xA9';
  const std::vector<uint8_t> tag = Id3v2Tag("", long_title);
  // The sum is the tag header, the frame header, the text encoding byte and the 65535 bytes of
  // title that remain.
  EXPECT_EQ(tag.size(), 10u + 10u + 1u + 65'535u);
}

}  // namespace
}  // namespace sonavire::recording
