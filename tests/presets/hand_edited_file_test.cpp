// A preset file someone has tidied by hand in a text editor: the program loads what it
// can understand, and a save rewrites only the lines of its own keys that do not already
// read as what it writes, leaving every other byte where it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/presets.h"
#include "stored_presets.h"
#include "temp_folder.h"

namespace sonavire {
namespace {

using testing::Contents;
using testing::ReadBytes;
using testing::StoredPreset;
using testing::TempFolder;
using testing::WriteBytes;

// Saved by an editor on another system: byte-order mark, CR LF, Latin-1 letters.
const std::string kHandEdited =
    "\xEF\xBB\xBF; Sonavire stations, tidied by hand\r\n"
    "# copied from the old laptop\r\n"
    "\r\n"
    "[General]\r\n"
    "  Count = 3   \r\n"
    "Volume=80%\r\n"
    "LastFolder=C:\\Users\\Ren\xE9\x65\\Music\\\r\n"
    "\r\n"
    "[Preset 0]\r\n"
    "URL = http://jazz.example:8000/live\r\n"
    "Name = \"  Smooth Jazz 24/7  \"\r\n"
    "Genre=Jazz, Swing; Bebop\r\n"
    "BitRate=128\r\n"
    "Metaint=8192\r\n"
    "Name=A second name, which nobody reads\r\n"
    "; my favourite\r\n"
    "\r\n"
    "[Preset 1]\r\n"
    "URL=\"http://caf\xE9.example/stream?fmt=mp3&q=100%\"\r\n"
    "Name=Radio Caf\xE9 \xAB Paris \xBB\r\n"
    "Genre=\tChanson\t\r\n"
    "BitRate=  $40\r\n"
    "Metaint=0x2000\r\n"
    "Rating=5\r\n"
    "[preset 1]\r\n"
    "URL=http://hidden-by-the-first.example/\r\n"
    "\r\n"
    "[Preset 2]\r\n"
    "URL=http://talk.example/news\r\n"
    "Name=Talk \\ News\r\n"
    "Genre=\"Talk\" ; news\r\n"
    "BitRate=64 kbps\r\n"
    "this line has no equals sign\r\n"
    "[Window]\r\n"
    "Left=10\r\n"
    "Top=20";

TEST(HandEditedFile, LoadsWhatItCanAndASaveChangesOnlyItsOwnValues) {
  TempFolder folder;
  const std::string path = folder.File("Sonavire.ini");
  WriteBytes(path, kHandEdited);

  TPresets presets;
  presets.LoadFromFile(path);
  EXPECT_EQ(Contents(presets),
            (std::vector<StoredPreset>{
                // Blanks around '=' go; the quotes keep the name's own blanks.
                {"http://jazz.example:8000/live", "  Smooth Jazz 24/7  ", "Jazz, Swing; Bebop", 128, 8192},
                // One pair of quotes goes; tabs around a value go; "$40" is hexadecimal.
                {"http://caf\xE9.example/stream?fmt=mp3&q=100%", "Radio Caf\xE9 \xAB Paris \xBB", "Chanson",
                 64, 8192},
                // No comments after a value; "64 kbps" is no number; no Metaint at all.
                {"http://talk.example/news", "Talk \\ News", "\"Talk\" ; news", 0, 0},
            }));

  // A session: the talk station tells its bit rate and metadata interval, one is added.
  presets.Items(2).BitRate = 64;
  presets.Items(2).Metaint = 16000;
  presets.Add("http://new.example/");
  presets.SaveToFile(path);

  const std::string expected =
      "\xEF\xBB\xBF; Sonavire stations, tidied by hand\r\n"
      "# copied from the old laptop\r\n"
      "\r\n"
      "[General]\r\n"
      "  Count =4\r\n"
      "Volume=80%\r\n"
      "LastFolder=C:\\Users\\Ren\xE9\x65\\Music\\\r\n"
      "\r\n"
      "[Preset 0]\r\n"
      "URL = http://jazz.example:8000/live\r\n"
      "Name = \"  Smooth Jazz 24/7  \"\r\n"
      "Genre=Jazz, Swing; Bebop\r\n"
      "BitRate=128\r\n"
      "Metaint=8192\r\n"
      "Name=A second name, which nobody reads\r\n"
      "; my favourite\r\n"
      "\r\n"
      "[Preset 1]\r\n"
      "URL=\"http://caf\xE9.example/stream?fmt=mp3&q=100%\"\r\n"
      "Name=Radio Caf\xE9 \xAB Paris \xBB\r\n"
      "Genre=\tChanson\t\r\n"
      "BitRate=64\r\n"  // numbers are written in decimal
      "Metaint=8192\r\n"
      "Rating=5\r\n"
      "[preset 1]\r\n"
      "URL=http://hidden-by-the-first.example/\r\n"
      "\r\n"
      "[Preset 2]\r\n"
      "URL=http://talk.example/news\r\n"
      "Name=Talk \\ News\r\n"
      "Genre=\"Talk\" ; news\r\n"
      "BitRate=64\r\n"
      "Metaint=16000\r\n"
      "this line has no equals sign\r\n"
      "[Window]\r\n"
      "Left=10\r\n"
      "Top=20\r\n"
      "[Preset 3]\r\n"
      "URL=http://new.example/\r\n"
      "Name=http://new.example/\r\n"
      "Genre=\r\n"
      "BitRate=0\r\n"
      "Metaint=0\r\n";
  EXPECT_EQ(ReadBytes(path), expected);

  // What was saved loads back, and saving it unchanged writes the same bytes.
  TPresets reloaded;
  reloaded.LoadFromFile(path);
  std::vector<StoredPreset> saved = Contents(presets);
  saved[3].name = "http://new.example/";  // a blank name is saved as the URL it shows
  EXPECT_EQ(Contents(reloaded), saved);
  reloaded.SaveToFile(path);
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Sonavire.ini"});
}

}  // namespace
}  // namespace sonavire
