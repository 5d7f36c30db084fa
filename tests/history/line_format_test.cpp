// The history file's line format: entries with hostile fields come back as they went in,
// times keep their local offset, and lines no writer of ours could make are unreadable.

#include <gtest/gtest.h>

#include <string>

#include "history/line_format.h"

namespace sonavire::history {
namespace {

using namespace std::string_literals;

// 2024-05-01T14:03:22+02:00
constexpr LocalTime kMayDay{1714565002, 7200};

// A field with line breaks or tabs in it must not spoil its neighbours, since the file is split
// into lines first and into fields after.
TEST(LineFormat, HostileFieldsComeBackAsTheyWentIn) {
  const struct {
    const char* name;
    std::string field;
  } cases[] = {
      {"plain", "Artist - Title"},
      {"empty", ""},
      {"tabs and line breaks", "a\tb\nc\rd\r\n"},
      {"backslashes and escape look-alikes", "C:\\new\\t \\\\ \\x41 \\"},
      {"control bytes, NUL and DEL", "\x01\x1f\x7f"s + '\0' + "end"},
      {"invalid UTF-8", "Caf\xE9 \xC3 \xFF\xFE \xED\xA0\x80"},
      {"valid UTF-8", "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes go into all three text fields, so the case also covers the end of the line,
    // where a trailing backslash stands right before the newline.
    const Entry entry{kMayDay, c.field, "http://example.org/" + c.field, c.field};
    const std::string line = FormatLine(entry);
    ASSERT_EQ(line.back(), '\n');
    // ParseLine takes a line without its newline. The view points into `line`, so `line` has to
    // outlive it.
    const std::string_view body(line.data(), line.size() - 1);
    // A field can never break the line or add a field.
    EXPECT_EQ(body.find('\n'), std::string_view::npos);
    // Three tabs separate four fields. In the tab case each text field holds one tab of its own,
    // so without escaping the count would be 6.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\t'), 3);
    const std::optional<Entry> back = ParseLine(body);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, entry);
  }
}

TEST(LineFormat, LineIsReadableText) {
  const Entry entry{kMayDay, "Radio \\ One", "http://r1/", "A\tB\nC"};
  // The exact bytes are pinned because a round trip alone would still pass if FormatLine and
  // ParseLine changed together, and files already on disk would then stop reading.
  EXPECT_EQ(FormatLine(entry), "2024-05-01T14:03:22+02:00\tRadio \\\\ One\thttp://r1/\tA\\tB\\nC\n");
}

TEST(LineFormat, TimesKeepTheirOffset) {
  const struct {
    // The seconds count in UTC and the offset only shifts the text: 1714565002 is 12:03:22 UTC, so
    // an offset of -9:30 gives 02:33:22. The last row takes its 14 hours off first, so that local
    // time lands on the final second of year 9999.
    LocalTime time;
    const char* text;
  } cases[] = {
      {{0, 0}, "1970-01-01T00:00:00+00:00"},
      {kMayDay, "2024-05-01T14:03:22+02:00"},
      {{1714565002, -(9 * 3600 + 30 * 60)}, "2024-05-01T02:33:22-09:30"},
      {{951782400, 0}, "2000-02-29T00:00:00+00:00"},  // a leap day
      {{-1, 3600}, "1970-01-01T00:59:59+01:00"},      // before the epoch
      {{253402300799 - 14 * 3600, 14 * 3600}, "9999-12-31T23:59:59+14:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatLocalTime(c.time), c.text);
    const std::optional<LocalTime> back = ParseLocalTime(c.text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.time);
  }
}

TEST(LineFormat, LinesNoWriterMakesAreUnreadable) {
  // This time parses, so a row built on it can only fail for what follows it. The hex rows hold
  // each byte to one spelling: a tab is \t, not \x09.
  const std::string good_time = "2024-05-01T14:03:22+02:00";
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"empty", ""},
      {"three fields", good_time + "\tname\turl"},
      {"five fields", good_time + "\tname\turl\ttitle\textra"},
      {"unknown escape", good_time + "\tname\turl\ta\\qb"},
      {"backslash at the end", good_time + "\tname\turl\tab\\"},
      {"short hex escape", good_time + "\tname\turl\t\\x0"},
      {"upper-case hex", good_time + "\tname\turl\t\\x1F"},
      {"hex for a byte written as itself", good_time + "\tname\turl\t\\x41"},
      {"hex for a tab", good_time + "\tname\turl\t\\x09"},
      {"raw control byte", good_time + "\tname\turl\ta\x01z"},
      {"raw carriage return", good_time + "\tname\turl\ta\r"},
      {"no offset", "2024-05-01T14:03:22\tname\turl\ttitle"},
      {"Z for UTC", "2024-05-01T14:03:22Z\tname\turl\ttitle"},
      {"minus zero", "2024-05-01T14:03:22-00:00\tname\turl\ttitle"},
      {"February 30", "2024-02-30T14:03:22+02:00\tname\turl\ttitle"},
      {"hour 24", "2024-05-01T24:00:00+02:00\tname\turl\ttitle"},
      {"leap second", "2024-05-01T23:59:60+02:00\tname\turl\ttitle"},
      {"space for T", "2024-05-01 14:03:22+02:00\tname\turl\ttitle"},
      {"sign in a number", "2024-+5-01T14:03:22+02:00\tname\turl\ttitle"},
      {"NUL in the time", "2024-05-01T14:03:2"s + '\0' + "+02:00\tname\turl\ttitle"},
      {"longer than the longest line", good_time + "\tname\turl\t" + std::string(kMaxLineBytes, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The longest row is 35 bytes over kMaxLineBytes, as the time, names and tabs come on top of
    // the x's.
    EXPECT_FALSE(ParseLine(c.line).has_value());
  }
}

TEST(LineFormat, CappedFieldsAlwaysFit) {
  // Every byte of the longest fields escaped four times over still makes a readable line.
  const std::string worst(kMaxTitleBytes, '\x01');
  const Entry entry{kMayDay, std::string(kMaxStationNameBytes, '\x01'),
                    std::string(kMaxStationUrlBytes, '\x01'), worst};
  const std::string line = FormatLine(entry);
  // Raising a field cap without kMaxLineBytes can fail here: four times the three caps, plus 25
  // bytes of time and 3 tabs, must still fit, or readers would skip a line just written.
  ASSERT_TRUE(ParseLine(std::string_view(line).substr(0, line.size() - 1)).has_value());
}

TEST(LineFormat, CapFieldNeverSplitsACharacter) {
  EXPECT_EQ(CapField("abc", 5), "abc");
  EXPECT_EQ(CapField("abcdef", 3), "abc");
  // The cap counts bytes: 3 falls between the two bytes of é, so the cut moves back to 2.
  EXPECT_EQ(CapField("ab\xC3\xA9", 3), "ab");                               // é would be split
  EXPECT_EQ(CapField("a\xF0\x9F\x8E\xB5z", 4), "a");                        // a four-byte character
  // Stray continuation bytes have no start to go back to, so the cut moves back three bytes at
  // most, from 6 to 3, and does not empty the field.
  EXPECT_EQ(CapField(std::string(10, '\x80'), 6), std::string(3, '\x80'));  // not UTF-8: a bounded cut
}

}  // namespace
}  // namespace sonavire::history
