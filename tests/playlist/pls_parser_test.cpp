// PLS playlists through Parse: numbering, keys, sections, line ends, marks and
// encodings, relative and refused entries.
#include "playlist/pls_parser.h"

#include <gtest/gtest.h>

#include "document_cases.h"

namespace sonavire::playlist {
namespace {

// Entries are sorted by number, not by line or by text: File10, File3 and File02 come out as 2, 3,
// 10, where a text sort would put 10 before 3. A title finds its file by number as well, so Title3
// may stand before File3. NumberOfEntries is not needed; several of these files leave it out and
// still give their entries.
TEST(ParsePls, ReadsEntriesInTheOrderOfTheirNumbers) {
  // Each case holds a name, the document and the expected lines, written as URL, bar, title, with
  // nothing after the bar when there is no title. In the case of the blanks, the first equals sign
  // alone splits the line, so the title One = 1 keeps its own.
  ExpectDocuments(
      Kind::Pls,
      {
          {"the usual file",
           "[playlist]\nNumberOfEntries=2\nFile1=http://a.example:8000/live\nTitle1=(#1 - 3/500) Radio A\n"
           "Length1=-1\nFile2=http://b.example/live\nTitle2=Radio B\nLength2=-1\nVersion=2\n",
           {"http://a.example:8000/live | (#1 - 3/500) Radio A", "http://b.example/live | Radio B"}},
          {"numbers out of line order, with gaps and leading zeros",
           "[playlist]\nFile10=http://h/ten\nTitle3=Three\nFile3=http://h/three\nFile02=http://h/two\n",
           {"http://h/two | ", "http://h/three | Three", "http://h/ten | "}},
          {"keys in any case, blanks around keys and values",
           "[PlayList]\n  FILE1 =  http://h/one  \n\tTITLE1\t= One = 1 \nnumberofentries=1\n",
           {"http://h/one | One = 1"}},
          {"a title without its file, a file without a number, unknown keys",
           "[playlist]\nTitle1=Orphan\nFile=http://h/none\nFileX=http://h/x\nFile2=http://h/two\n"
           "Logo2=http://h/logo.png\nGarbage line\n=http://h/nokey\n",
           {"http://h/two | "}},
          {"a repeated key: the first counts",
           "[playlist]\nFile1=http://h/first\nFile1=http://h/second\nTitle1=A\nTitle1=B\n",
           {"http://h/first | A"}},
          {"comments, blank lines and an empty file value",
           "; made by hand\n\n[playlist]\n# File1=http://h/commented\n\nFile1=\nFile2=http://h/two\n",
           {"http://h/two | "}},
          {"keys before the header are read, other sections are not",
           "File1=http://h/before\n[playlist]\nFile2=http://h/in\n[other]\nFile3=http://h/other\n"
           "[ playlist ]\nFile4=http://h/again\n",
           {"http://h/before | ", "http://h/in | ", "http://h/again | "}},
          {"nothing at all", "", {}},
          {"only a header", "[playlist]\nNumberOfEntries=0\n", {}},
      });
}

// The last line counts even when the text stops without a line end, as in the lone CR and mixed
// cases.
TEST(ParsePls, LineEndsMarksAndEncodings) {
  // C3 A9 is the UTF-8 form of U+00E9, so the UTF-16 case matches only if its text is converted to
  // UTF-8.
  const std::vector<std::string> both = {"http://h/one | Caf\xC3\xA9", "http://h/two | Two"};
  ExpectDocuments(
      Kind::Pls,
      {
          {"CR LF",
           "[playlist]\r\nFile1=http://h/one\r\nTitle1=Caf\xC3\xA9\r\nFile2=http://h/two\r\nTitle2=Two\r\n",
           both},
          {"lone CR", "[playlist]\rFile1=http://h/one\rTitle1=Caf\xC3\xA9\rFile2=http://h/two\rTitle2=Two",
           both},
          {"mixed", "[playlist]\nFile1=http://h/one\r\nTitle1=Caf\xC3\xA9\rFile2=http://h/two\n\rTitle2=Two",
           both},
          {"UTF-8 mark",
           "\xEF\xBB\xBF[playlist]\nFile1=http://h/one\nTitle1=Caf\xC3\xA9\nFile2=http://h/two\nTitle2=Two\n",
           both},
          {"UTF-16 with its mark",
           Utf16Le(u"[playlist]\r\nFile1=http://h/one\r\nTitle1=Caf\u00E9\r\nFile2=http://h/"
                   u"two\r\nTitle2=Two\r\n"),
           both},
          // No mark: the bytes are kept as they came (here Latin-1); showing them is the window's job.
          {"Latin-1 title", "[playlist]\nFile1=http://h/one\nTitle1=Caf\xE9\n", {"http://h/one | Caf\xE9"}},
      });
}

// The results show what each form takes from the playlist's URL: a leading double slash takes the
// scheme, a leading slash the host too, and a bare query even the file name station.pls.
TEST(ParsePls, ResolvesRelativeEntriesAndRefusesOtherSchemes) {
  // The optional fourth part lists the refusals in file order. A refused entry takes its title
  // with it: Old, the title of File1, must not slip to File2.
  ExpectDocuments(
      Kind::Pls,
      {
          {"relative forms",
           "[playlist]\nFile1=live.mp3\nFile2=../stream/aac\nFile3=//cdn.example/x\nFile4=?sid=2\n"
           "File5=/root\nFile6=https://secure.example/\n",
           {"http://radio.example/lists/live.mp3 | ", "http://radio.example/stream/aac | ",
            "http://cdn.example/x | ", "http://radio.example/lists/station.pls?sid=2 | ",
            "http://radio.example/root | ", "https://secure.example/ | "}},
          {"other schemes refused by name, the rest kept in order",
           "[playlist]\nFile1=mms://wm.example/live\nTitle1=Old\nFile2=http://h/ok\nFile3=rtsp://h/x\n",
           {"http://h/ok | "},
           {SchemeRefusal("mms://wm.example/live", "mms"), SchemeRefusal("rtsp://h/x", "rtsp")}},
      });
}

}  // namespace
}  // namespace sonavire::playlist
