// The station lists the directory answers with: a list of the real service's shape read
// whole, each field held to its rules, stations without an address left out, and the
// texts that are no list of stations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/station_reader.h"
#include "fake_directory.h"

namespace sonavire::directory {
namespace {

TEST(ReadStations, ReadsAListOfTheServicesShape) {
  const std::vector<test::DirectoryEntry> sample = test::SampleStations("http://127.0.0.1:8000");
  const StationList list = ReadStations(test::StationsJson(sample));
  ASSERT_TRUE(list.error.empty()) << list.error;
  ASSERT_EQ(list.stations.size(), sample.size());
  EXPECT_EQ(list.left_out, 0u);
  for (size_t i = 0; i < sample.size(); ++i) {
    const DirectoryStation& got = list.stations[i];
    const test::DirectoryEntry& sent = sample[i];
    // Built by position, in the order the members are declared, and compared whole, so a value
    // read into the wrong field shows up as well.
    EXPECT_EQ(got, (DirectoryStation{sent.stationuuid, sent.name, sent.url, sent.url_resolved, sent.tags,
                                     sent.country, sent.countrycode, sent.language, sent.codec, sent.bitrate,
                                     sent.votes}));
  }
  EXPECT_EQ(list.stations[0].PlayUrl(), "http://127.0.0.1:8000/stream");  // url_resolved
  EXPECT_EQ(list.stations[1].PlayUrl(), "http://127.0.0.1:8000/jazz");    // url, none resolved
}

// One station object's members (besides a usable url) and what is kept of them.
struct FieldCase {
  const char* label;
  // Spliced in as text after the url member, so a case can give the same name twice or a value of
  // the wrong type.
  std::string members;
  DirectoryStation expected;
};

// The station of url "http://h/s", with set changing it further.
template <typename Change>
DirectoryStation WithUrl(Change set) {
  DirectoryStation station;
  // Fields that set does not touch keep their defaults, which is what a refused or missing member
  // must leave behind.
  station.url = "http://h/s";
  set(station);
  return station;
}
DirectoryStation WithUrl() {
  return WithUrl([](DirectoryStation&) {});
}

TEST(ReadStations, HoldsEachFieldToItsRules) {
  const std::string long_name(600, 'n');
  // 510 ASCII bytes, then a two-byte character across the 512-byte limit.
  const std::string across = std::string(511, 'a') + "\xC3\xA9";
  // In across, 511 bytes and the two of C3 A9 make 513. A cut at 512 would keep half the
  // character, so the whole of it goes and 511 stay. 2147483648 is one more than a signed 32-bit
  // number holds and reads as missing, not as a clamped value. Control characters in a name count
  // as blanks: the newline parts Line and one, and those at the ends are trimmed.
  const std::vector<FieldCase> cases = {
      {"numbers as strings", R"("bitrate":"128","votes":"42")", WithUrl([&](DirectoryStation& s) {
         s.bitrate = 128;
         s.votes = 42;
       })},
      {"numbers not whole or out of range", R"("bitrate":128.5,"votes":-3)", WithUrl()},
      {"too big for 32 bits", R"("bitrate":2147483648,"votes":"99999999999")", WithUrl()},
      {"largest", R"("votes":2147483647)", WithUrl([&](DirectoryStation& s) { s.votes = 2147483647; })},
      {"wrong types read as missing", R"("name":5,"tags":["a"],"bitrate":true,"codec":null,"votes":{"x":1})",
       WithUrl()},
      {"control characters cleaned", R"("name":"\tLine\none\u0007 \u007f")",
       WithUrl([&](DirectoryStation& s) { s.name = "Line one"; })},
      {"long name cut", "\"name\":\"" + long_name + "\"",
       WithUrl([&](DirectoryStation& s) { s.name = std::string(kMaxTextBytes, 'n'); })},
      {"cut at a character", "\"name\":\"" + across + "\"",
       WithUrl([&](DirectoryStation& s) { s.name = std::string(511, 'a'); })},
      {"a uuid that could walk a path is dropped", R"("stationuuid":"../../json/x")", WithUrl()},
      {"a good uuid is kept", R"("stationuuid":"ABC-123")",
       WithUrl([&](DirectoryStation& s) { s.uuid = "ABC-123"; })},
      {"the last of a name counts", R"("name":"first","name":"second")",
       WithUrl([&](DirectoryStation& s) { s.name = "second"; })},
      {"unknown members and nesting passed over", R"("extra":{"deep":[[{"a":1}]]},"geo_lat":null,"name":"N")",
       WithUrl([&](DirectoryStation& s) { s.name = "N"; })},
  };
  for (const FieldCase& item : cases) {
    // The url is good in every case, so the station itself is kept and only the field under test
    // varies.
    const StationList list = ReadStations("[{\"url\":\"http://h/s\"," + item.members + "}]");
    ASSERT_TRUE(list.error.empty()) << item.label << ": " << list.error;
    // A bad field costs the field, not the station. The assertion also guards the index below.
    ASSERT_EQ(list.stations.size(), 1u) << item.label;
    EXPECT_EQ(list.stations[0], item.expected) << item.label;
  }
}

TEST(ReadStations, LeavesOutWhatGivesNoAddressToPlay) {
  const StationList list = ReadStations(R"([
    {"name":"no url"},
    {"name":"file","url":"file:///etc/passwd"},
    {"name":"bare","url":"http://"},
    {"name":"spaced","url":"http://a b/"},
    {"name":"long","url":"http://h/)" + std::string(kMaxUrlBytes, 'x') +
                                        R"("},
    {"name":"resolved only","url":"javascript:x","url_resolved":" HTTPS://h/ok "},
    {"name":"plain","url":"http://h/plain","url_resolved":"rtsp://h/x"},
    {"name":"markup","url":"http://h/<b>x</b>"},
    {"name":"no-break space","url":"http://h/a\u00A0b"},
    {"name":"marked resolved, plain url","url":"http://h/ok2","url_resolved":"http://h/>"},
    "a string", 5, null, [1]
  ])");
  ASSERT_TRUE(list.error.empty()) << list.error;
  ASSERT_EQ(list.stations.size(), 3u);
  EXPECT_EQ(list.stations[0].name, "resolved only");
  // The javascript address is refused and left empty, yet the station stays, since one usable
  // address is enough.
  EXPECT_EQ(list.stations[0].url, "");
  EXPECT_EQ(list.stations[0].PlayUrl(), "HTTPS://h/ok");
  EXPECT_EQ(list.stations[1].PlayUrl(), "http://h/plain");
  // The address that holds markup is refused; the other one plays.
  EXPECT_EQ(list.stations[2].url_resolved, "");
  EXPECT_EQ(list.stations[2].PlayUrl(), "http://h/ok2");
  // Seven objects have no usable address and four elements are not objects at all: 7 + 4 = 11.
  // With the 3 kept, that makes the 14 elements sent.
  EXPECT_EQ(list.left_out, 11u);
}

// What an address to play may hold: markup's '<' and '>' and the blanks that look like a
// space (or break a line) make a tooltip or a log line lie about the address, and no
// server's address holds them; other characters beyond ASCII stay.
TEST(CleanUrl, RefusesWhatNoAddressHolds) {
  struct Case {
    const char* label;
    std::string text;
    std::string kept;  // empty: refused
  };
  // The whole sequence decides, not its first bytes: E2 80 80 to E2 80 8A are blanks, while E2 80
  // 93 and E2 80 91 are dashes and stay. A0 counts only after C2, and E2 80 at the very end has no
  // third byte to look at. Plain blanks at the ends are trimmed, but a no-break space there
  // refuses the address.
  const std::vector<Case> cases = {
      {"plain", "http://h/s?a=1&amp;b=2", "http://h/s?a=1&amp;b=2"},
      {"spaces at the ends trimmed", "  https://h/s ", "https://h/s"},
      {"markup", "http://h/<img src=x>", ""},
      {"an opening bracket alone", "http://h/a<b", ""},
      {"a closing bracket alone", "http://h/a>b", ""},
      {"a no-break space",
       "http://h/a\xC2\xA0"
       "b",
       ""},
      {"a no-break space at the end", "http://h/a\xC2\xA0", ""},
      {"an ogham space", "http://h/\xE1\x9A\x80", ""},
      {"an en quad", "http://h/\xE2\x80\x80", ""},
      {"a hair space", "http://h/\xE2\x80\x8A", ""},
      {"a line separator", "http://h/\xE2\x80\xA8", ""},
      {"a paragraph separator", "http://h/\xE2\x80\xA9", ""},
      {"a narrow no-break space", "http://h/\xE2\x80\xAF", ""},
      {"a mathematical space", "http://h/\xE2\x81\x9F", ""},
      {"an ideographic space", "http://h/\xE3\x80\x80", ""},
      {"a space", "http://h/a b", ""},
      {"a tab", "http://h/a	b", ""},
      {"letters beyond ASCII stay", "http://h/caf\xC3\xA9", "http://h/caf\xC3\xA9"},
      {"an en dash, close to the spaces, stays",
       "http://h/a\xE2\x80\x93"
       "b",
       "http://h/a\xE2\x80\x93"
       "b"},
      {"a non-breaking hyphen stays",
       "http://h/a\xE2\x80\x91"
       "b",
       "http://h/a\xE2\x80\x91"
       "b"},
      {"a Latin-1 A0 byte alone is no space", "http://h/\xA0", "http://h/\xA0"},
      {"a cut sequence at the end", "http://h/\xE2\x80", "http://h/\xE2\x80"},
  };
  for (const Case& item : cases) EXPECT_EQ(CleanUrl(item.text), item.kept) << item.label;
}

TEST(ReadStations, SaysWhyATextIsNoListOfStations) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The offset names the first byte that does not fit. The fifth text is 31 bytes long, so 31 is
  // its end, where a comma or bracket is missing; in the sixth, byte 22 is the t of trailing. In
  // the seventh, 32 brackets pass and the 33rd, at offset 32, is one level too deep. A text that
  // starts as an object or a string gets the other sentence, without an offset.
  const std::vector<Case> cases = {
      {"<html><body>Maintenance</body></html>", "it is not JSON (at byte 0)"},
      {"", "it is not JSON (at byte 0)"},
      {R"({"ok":false,"message":"x"})", "it is not a list of stations"},
      {"\"text\"", "it is not a list of stations"},
      {R"([{"name":"a","url":"http://h/"})", "it is not JSON (at byte 31)"},
      {R"([{"url":"http://h/"}] trailing)", "it is not JSON (at byte 22)"},
      {"[" + std::string(40, '[') + std::string(40, ']') + "]", "it is not JSON (at byte 32)"},
  };
  for (const Case& item : cases) {
    const StationList list = ReadStations(item.text);
    EXPECT_EQ(list.error, item.error) << item.text;
    // Stations read before the error are dropped too: the fifth text holds a whole one.
    EXPECT_TRUE(list.stations.empty()) << item.text;
  }
  // An empty list is an answer, not an error.
  EXPECT_TRUE(ReadStations(" [ ] ").error.empty());
}

TEST(GenreOfTags, JoinsTheTagsThatAreThere) {
  EXPECT_EQ(GenreOfTags("jazz,smooth jazz, lounge"), "jazz, smooth jazz, lounge");
  // Empty tags vanish with their commas, so no stray separator is left at either end.
  EXPECT_EQ(GenreOfTags(",, jazz ,,"), "jazz");
  EXPECT_EQ(GenreOfTags(""), "");
  // The genre is cut to the same limit as a name: 600 bytes in, kMaxTextBytes out.
  EXPECT_EQ(GenreOfTags(std::string(600, 't')).size(), kMaxTextBytes);
}

}  // namespace
}  // namespace sonavire::directory
