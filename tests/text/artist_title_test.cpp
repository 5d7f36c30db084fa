// Splitting a stream title into artist and title: the cases as one table, each with what
// it shows.

#include <gtest/gtest.h>

#include <string>

#include "text/artist_title.h"

namespace sonavire {
namespace {

// Checks SplitArtistTitle with tables of captions. It cuts at the first space, hyphen, space when
// text is left on both sides, and trims both parts; otherwise the whole trimmed text is the title
// and the artist stays empty. The rows are independent of each other, and why is printed when one
// fails.
struct SplitCase {
  const char* why;
  std::string text;
  ArtistTitle expected;
};

TEST(SplitArtistTitle, FirstSeparatorWithTextOnBothSides) {
  const SplitCase cases[] = {
      {"the usual form", "Tone - First", {"Tone", "First"}},
      {"only the first separator splits", "A - B - C", {"A", "B - C"}},
      {"extra blanks around the separator go", "Artist   -   Title", {"Artist", "Title"}},
      {"blanks at the ends go", " \tArtist - Title \r\n", {"Artist", "Title"}},
      {"a hyphen without spaces is part of a name", "Jean-Michel - Oxy-Gene", {"Jean-Michel", "Oxy-Gene"}},
      {"UTF-8 on both sides is kept whole", "Caf\xC3\xA9 - \xE2\x99\xAA", {"Caf\xC3\xA9", "\xE2\x99\xAA"}},
      {"Latin-1 bytes are kept too", "Caf\xE9 - Cr\xE8me", {"Caf\xE9", "Cr\xE8me"}},
      {"one character each side", "a - b", {"a", "b"}},
      {"a title that starts with a dash after the first separator",
       "Artist -  - Title",
       {"Artist", "- Title"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitArtistTitle(c.text), c.expected) << c.why;
}

// The first separator is judged before the ends are trimmed away. In " - A - B" it stands at the
// very start with nothing before it, so nothing is split. Trimming first would leave "- A - B",
// whose one remaining separator would wrongly give "- A" and "B".
TEST(SplitArtistTitle, NoArtistLeavesTheWholeTextTrimmed) {
  const SplitCase cases[] = {
      {"no separator", "Just a title", {"", "Just a title"}},
      {"a bare hyphen is no separator", "Artist-Title", {"", "Artist-Title"}},
      {"tabs around the hyphen are no separator", "Artist\t-\tTitle", {"", "Artist\t-\tTitle"}},
      {"a dash other than the hyphen is no separator",
       "Artist \xE2\x80\x93 Title",
       {"", "Artist \xE2\x80\x93 Title"}},
      {"nothing before the separator", " - Title", {"", "- Title"}},
      {"only blanks before the separator", "   - Title", {"", "- Title"}},
      {"nothing after the separator", "Artist - ", {"", "Artist -"}},
      {"only blanks after it", "Artist -   \t", {"", "Artist -"}},
      {"the first separator decides, even when a later one would split", " - A - B", {"", "- A - B"}},
      {"the separator alone", " - ", {"", "-"}},
      {"empty", "", {"", ""}},
      {"blanks only", " \t ", {"", ""}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitArtistTitle(c.text), c.expected) << c.why;
}

TEST(SplitArtistTitle, BytesAfterANulAreText) {
  // The caption may hold any byte: a NUL is not an end.
  const std::string text("A\0B - C", 7);
  // Both strings are built with a length, 7 and 3, because a string made from a bare literal stops
  // at the NUL and would hold just "A".
  EXPECT_EQ(SplitArtistTitle(text), (ArtistTitle{std::string("A\0B", 3), "C"}));
}

}  // namespace
}  // namespace sonavire
