// The requests as the directory's rules ask for them: the search's exact query string,
// the play count's path, the refresh's body, and the server lists a user may give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/requests.h"

namespace sonavire::directory {
namespace {

constexpr const char* kFixedPart = "limit=50&offset=0&hidebroken=true&order=votes&reverse=true";

TEST(SearchTarget, HoldsTheFiltersGivenEncodedThenTheFixedPart) {
  struct Case {
    SearchQuery query;
    std::string expected;
  };
  const std::string base = "/json/stations/search?";
  // Filters stand in the order name, tag, countrycode, language, each trimmed and then encoded
  // byte by byte: the two bytes C3 A9 become %C3%A9, and a blank becomes %20, not +. A negative
  // offset such as -7 is sent as 0.
  const std::vector<Case> cases = {
      {{}, base + kFixedPart},
      {{"jazz", "", "", "", 0}, base + "name=jazz&" + kFixedPart},
      {{" Radio Caf\xC3\xA9 & co ", "smooth jazz", "de", "german", 0},
       base + "name=Radio%20Caf%C3%A9%20%26%20co&tag=smooth%20jazz&countrycode=de&language=german&" +
           kFixedPart},
      // Blanks only: left out. What could end the request or split the query is escaped.
      {{"  ", "\t", "", "a=b&c#d?e/f+g", 0}, base + "language=a%3Db%26c%23d%3Fe%2Ff%2Bg&" + kFixedPart},
      {{"x\r\nHost: elsewhere", "", "", "", 0}, base + "name=x%0D%0AHost%3A%20elsewhere&" + kFixedPart},
      {{"", "rock", "", "", 50},
       base + "tag=rock&limit=50&offset=50&hidebroken=true&order=votes&reverse=true"},
      {{"", "", "", "", -7}, base + kFixedPart},
  };
  for (const Case& item : cases) EXPECT_EQ(SearchTarget(item.query), item.expected) << item.query.name;
}

TEST(PercentEncode, KeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
  // The length 5 is given because the text starts with a zero byte, at which a plain literal would
  // end. The percent sign is escaped too, or encoded text could not be told from raw.
  EXPECT_EQ(PercentEncode(std::string("\x00\x7F\xFF %", 5)), "%00%7F%FF%20%25");
}

TEST(TopVotedTarget, AsksForAPageOfTheMostVotedWorkingStations) {
  EXPECT_EQ(TopVotedTarget(0), "/json/stations/topvote?limit=50&offset=0&hidebroken=true");
  // The offset counts stations, not pages: the second page starts at 50.
  EXPECT_EQ(TopVotedTarget(kPageSize), "/json/stations/topvote?limit=50&offset=50&hidebroken=true");
  EXPECT_EQ(TopVotedTarget(-3), "/json/stations/topvote?limit=50&offset=0&hidebroken=true");
}

TEST(ClickAndRefresh, NameOnlyValidIds) {
  EXPECT_EQ(ClickTarget("96062a7b-0601-11e8-ae97-52543be04c81"),
            "/json/url/96062a7b-0601-11e8-ae97-52543be04c81");
  // Refused ids drop out without leaving an empty place in the list. The a,b would otherwise read
  // as two ids, since a comma separates them. A short id and capitals pass, so the full UUID
  // length is not required.
  EXPECT_EQ(RefreshBody({"96062a7b-0601", "../../etc", "", "ABCDEF-01", "a,b"}),
            "uuids=96062a7b-0601,ABCDEF-01");
  EXPECT_EQ(RefreshBody({}), "uuids=");
}

TEST(ParseServerList, KeepsWebBaseUrlsInOrderOnce) {
  EXPECT_EQ(ParseServerList(""), std::vector<std::string>{});
  // Blanks and trailing slashes go before duplicates are compared, so the first entry and the
  // later one without a slash are the same server. The scheme is matched in either case, but the
  // text is kept as written.
  EXPECT_EQ(ParseServerList(" http://127.0.0.1:8080/ , https://mirror.example.org//,ftp://x, nonsense,,"
                            "http://127.0.0.1:8080,HTTPS://Other.example"),
            (std::vector<std::string>{"http://127.0.0.1:8080", "https://mirror.example.org",
                                      "HTTPS://Other.example"}));
  EXPECT_EQ(ParseServerList("http://a b.example"), std::vector<std::string>{});
  EXPECT_EQ(ParseServerList("http:///path"), std::vector<std::string>{});
}

}  // namespace
}  // namespace sonavire::directory
