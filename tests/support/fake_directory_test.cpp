// The fake station directory as a plain socket client sees it: searches filtered, ordered
// by votes and paged; play counts; the log; and each fault switched on.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_directory.h"
#include "loopback_fetch.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

// The station names in a JSON answer, in order (the fake writes "name":"..." once per
// station, and no other member is called that).
std::vector<std::string> NamesIn(const std::string& json) {
  // Reads up to the next quote without undoing escapes, so it suits only names that hold no quote
  // or backslash, as the sample names do.
  std::vector<std::string> names;
  const std::string key = "\"name\":\"";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    const size_t start = at + key.size();
    names.push_back(json.substr(start, json.find('"', start) - start));
  }
  return names;
}

// The target starts with a slash and carries its query, since it is appended directly to the base
// URL.
FetchedResponse Get(const FakeDirectory& directory, const std::string& target) {
  return LoopbackFetchUrl(directory.base_url() + target);
}

TEST(FakeDirectory, SearchesFilterOrderByVotesAndPage) {
  // The stream address is only text in the entries here; the test fetches from the directory's own
  // port.
  FakeDirectory directory(SampleStations("http://127.0.0.1:9"));
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // These cover no filter, case folding in tags, percent-decoded UTF-8, two filters together,
  // paging after sorting, and a search with '+' for spaces that matches nothing.
  const std::vector<Case> cases = {
      {"", {"Sonavire Test Tones", "Jazz Loft Radio", "Radio Caf\xC3\xA9 Paris", "Nordic Classical"}},
      {"tag=JAZZ", {"Jazz Loft Radio", "Radio Caf\xC3\xA9 Paris"}},
      {"name=caf%C3%A9", {"Radio Caf\xC3\xA9 Paris"}},
      {"countrycode=se&language=swedish", {"Nordic Classical"}},
      {"limit=2&offset=1", {"Jazz Loft Radio", "Radio Caf\xC3\xA9 Paris"}},
      {"name=nothing+like+it", {}},
  };
  for (const Case& item : cases) {
    const FetchedResponse answer = Get(directory, "/json/stations/search?" + item.query);
    EXPECT_EQ(answer.status, 200) << item.query;
    EXPECT_EQ(NamesIn(answer.body), item.names) << item.query;
  }
}

TEST(FakeDirectory, ListsTheMostVotedFirstAndPagesThem) {
  std::vector<DirectoryEntry> stations = SampleStations("http://127.0.0.1:9");
  // Puts the station with 870 votes ahead of the one with 4210, so an answer in plain list order
  // would fail.
  std::swap(stations[0], stations[2]);
  FakeDirectory directory(stations);
  // The unknown hidebroken parameter and the name filter must both leave the top list unchanged,
  // while limit and offset still apply.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"Sonavire Test Tones", "Jazz Loft Radio", "Radio Caf\xC3\xA9 Paris", "Nordic Classical"}},
      {"?limit=2&offset=1&hidebroken=true", {"Jazz Loft Radio", "Radio Caf\xC3\xA9 Paris"}},
      {"?name=jazz",
       {"Sonavire Test Tones", "Jazz Loft Radio", "Radio Caf\xC3\xA9 Paris", "Nordic Classical"}},
  };
  for (const auto& [query, names] : cases) {
    const FetchedResponse answer = Get(directory, "/json/stations/topvote" + query);
    EXPECT_EQ(answer.status, 200) << query;
    EXPECT_EQ(NamesIn(answer.body), names) << query;
  }
}

TEST(FakeDirectory, CountsPlaysAndLogsEachRequest) {
  FakeDirectory directory(SampleStations("http://127.0.0.1:9"));
  const std::string uuid = directory.Stations()[1].stationuuid;
  // Stations() reads the state directly and sends no request, so it adds nothing to the log
  // counted below.
  const int clicks = directory.Stations()[1].clickcount;
  const FetchedResponse click = Get(directory, "/json/url/" + uuid);
  EXPECT_EQ(click.status, 200);
  EXPECT_NE(click.body.find("\"ok\":true"), std::string::npos) << click.body;
  EXPECT_EQ(directory.Stations()[1].clickcount, clicks + 1);
  EXPECT_EQ(Get(directory, "/json/url/no-such-station").status, 404);
  EXPECT_EQ(Get(directory, "/json/elsewhere?x=1").status, 404);

  const std::vector<DirectoryRequest> log = directory.requests();
  // The click, the unknown station and the unknown path make three; answers of 404 are logged as
  // well.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/json/url/" + uuid);
  EXPECT_EQ(log[2].path, "/json/elsewhere");
  EXPECT_EQ(log[2].query, "x=1");
  EXPECT_EQ(directory.requests_to("/json/url/").size(), 2u);
}

// One directory serves all the steps, so this also shows that a fault can be replaced while
// running and that kNone restores normal answers.
TEST(FakeDirectory, FaultsAnswerAsSwitched) {
  FakeDirectory directory(SampleStations("http://127.0.0.1:9"));
  const std::string search = "/json/stations/search?name=jazz";

  directory.SetFault(DirectoryFault::kUnavailable);
  EXPECT_EQ(Get(directory, search).status, 503);

  directory.SetFault(DirectoryFault::kNotJson);
  const FetchedResponse html = Get(directory, search);
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body.rfind("<html>", 0), 0u);

  directory.SetFault(DirectoryFault::kHuge);
  const FetchedResponse huge = Get(directory, search);
  // No length was announced, so the body counts as complete by the connection's orderly end.
  EXPECT_TRUE(huge.complete);
  EXPECT_GT(huge.body.size(), 8u * 1024 * 1024);
  EXPECT_TRUE(huge.head.values("Content-Length").empty());

  directory.SetFault(DirectoryFault::kSlow);
  directory.SetSlowDelay(300ms);
  // Taken before the request, so the measured time includes the whole held-back answer.
  const auto start = std::chrono::steady_clock::now();
  const FetchedResponse slow = Get(directory, search);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Only the name is searched: the Paris station has a jazz tag but must not appear.
  EXPECT_EQ(NamesIn(slow.body), std::vector<std::string>{"Jazz Loft Radio"});

  directory.SetFault(DirectoryFault::kNone);
  EXPECT_EQ(Get(directory, search).status, 200);
}

TEST(FakeDirectory, StopsAtOnceWhileHoldingBackASlowAnswer) {
  // Started outside the block so that the directory's destructor is timed too.
  const auto start = std::chrono::steady_clock::now();
  {
    FakeDirectory directory(SampleStations("http://127.0.0.1:9"));
    directory.SetFault(DirectoryFault::kSlow);  // 5 s
    // The client gives up after 200 ms while the connection thread is still waiting out its 5 s.
    const FetchedResponse answer = LoopbackFetchUrl(directory.base_url() + "/json/stations/search", 200ms);
    EXPECT_FALSE(answer.complete);
  }
  // The limit lies well between the client's 200 ms and the 5 s delay, so it fails if the
  // destructor waits for the slow answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace sonavire::test
