// The directory client against fake directories on loopback, with a real event loop:
// the exact requests it sends (search, next page, refresh, play count, User-Agent), the
// move to the next server after a 503 and after a timeout, a play counted once, and the
// message each fault gives. Timeouts are shortened to keep the tests quick; the default
// is checked on its own.

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directory/directory_client.h"
#include "fake_directory.h"
#include "loopback_listener.h"

namespace sonavire::directory {
namespace {

using namespace std::chrono_literals;
using test::DirectoryFault;
using test::FakeDirectory;

// Upper bound for one wait on the event loop. A wait ends as soon as its condition holds, so only
// a failing test spends all of it.
constexpr int kPatienceMs = 10000;
// It has to stay well under the slow fake's 5 s, or the timeout tests would get an answer instead,
// and above the 200 ms that the cancelling test sets, so that the answer there would still count
// as in time.
constexpr auto kShortTimeout = 400ms;

// No test here opens a station's stream, so nothing has to serve the base address given to the
// samples.
std::unique_ptr<FakeDirectory> MakeFake() {
  return std::make_unique<FakeDirectory>(test::SampleStations("http://127.0.0.1:9"));
}

// The order of the list matters: the client tries the servers from the front, so tests put the
// faulty one first.
DirectoryClient::Options On(std::vector<std::string> servers) {
  DirectoryClient::Options options;
  options.servers = std::move(servers);
  options.timeout = kShortTimeout;
  return options;
}

// A port with no listener refuses the connection at once. That is how "cannot be reached" is told
// apart from "did not answer in time".
std::string Refused() { return "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()); }

// Runs the event loop until the request's answer came.
std::optional<DirectoryAnswer> SearchAndWait(DirectoryClient& client, const SearchQuery& query) {
  // The answer arrives through the event loop, not from within Search(), so it is collected here
  // while the loop runs.
  std::optional<DirectoryAnswer> answer;
  client.Search(query, [&answer](const DirectoryAnswer& got) { answer = got; });
  // An empty result means the handler was never called. A failed request is different: it gives an
  // answer whose error is filled in.
  if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, kPatienceMs)) return std::nullopt;
  return answer;
}

// Keeps the order of the answer, so comparing with a list of names checks the sorting too.
std::vector<std::string> Names(const DirectoryAnswer& answer) {
  std::vector<std::string> names;
  for (const DirectoryStation& station : answer.stations) names.push_back(station.name);
  return names;
}

// The second search starts one page on, past the single match. An offset beyond the end is no
// fault: it gives an empty list and an empty error.
TEST(DirectoryClient, SendsTheExactQueryForASearchAndItsNextPage) {
  auto fake = MakeFake();
  DirectoryClient client(On({fake->base_url()}));
  // The accented letter is the two UTF-8 bytes C3 A9, which must go out as %C3%A9. The empty
  // fourth field must leave no parameter behind in the query.
  const SearchQuery first{"caf\xC3\xA9", "jazz", "FR", "", 0};
  const std::optional<DirectoryAnswer> page = SearchAndWait(client, first);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->error, "");
  EXPECT_EQ(Names(*page), std::vector<std::string>{"Radio Caf\xC3\xA9 Paris"});
  EXPECT_TRUE(page->links_may_reach_private);  // a loopback directory's stations may be on loopback
  SearchQuery next = first;
  // The page size serves as both step and limit: the expected queries have limit=50 with offset=0,
  // then limit=50 with offset=50.
  next.offset = kPageSize;
  const std::optional<DirectoryAnswer> second = SearchAndWait(client, next);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->error, "");
  EXPECT_TRUE(second->stations.empty());

  const std::vector<test::DirectoryRequest> log = fake->requests();
  // Fatal on purpose, since the lines below index the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/json/stations/search");
  // The query is compared as one string, so the order of the parameters is fixed here along with
  // their values and escaping.
  EXPECT_EQ(
      log[0].query,
      "name=caf%C3%A9&tag=jazz&countrycode=FR&limit=50&offset=0&hidebroken=true&order=votes&reverse=true");
  EXPECT_EQ(
      log[1].query,
      "name=caf%C3%A9&tag=jazz&countrycode=FR&limit=50&offset=50&hidebroken=true&order=votes&reverse=true");
  for (const test::DirectoryRequest& request : log)
    EXPECT_EQ(request.user_agent, "Sonavire/" SONAVIRE_TEST_VERSION);
  // A request leaves the pending count once it is answered; none may linger after both.
  EXPECT_EQ(client.Pending(), 0u);
}

TEST(DirectoryClient, AsksForTheMostVotedStationsAndGetsThemMostFirst) {
  std::vector<test::DirectoryEntry> stations = test::SampleStations("http://127.0.0.1:9");
  // The swap puts the station with the fewest votes in front and the one with the most at the
  // back, so an answer in stored order would fail the comparison below.
  std::swap(stations[0], stations[3]);  // held in no particular order
  FakeDirectory fake(stations);
  DirectoryClient client(On({fake.base_url()}));
  std::optional<DirectoryAnswer> answer;
  client.TopVoted(0, [&answer](const DirectoryAnswer& got) { answer = got; });
  ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, kPatienceMs));
  EXPECT_EQ(answer->error, "");
  EXPECT_EQ(Names(*answer), (std::vector<std::string>{"Sonavire Test Tones", "Jazz Loft Radio",
                                                      "Radio Caf\xC3\xA9 Paris", "Nordic Classical"}));
  const std::vector<test::DirectoryRequest> log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/json/stations/topvote");
  // Unlike a search, this path sends no order or reverse parameter; the path itself stands for the
  // order.
  EXPECT_EQ(log[0].query, "limit=50&offset=0&hidebroken=true");
  EXPECT_EQ(log[0].user_agent, "Sonavire/" SONAVIRE_TEST_VERSION);
}

TEST(DirectoryClient, OnlyAServerAtANonPublicAddressGivesLinksThatMayLeadToOne) {
  // Port, trailing slash and letter case must not change the verdict, and names under localhost
  // count as loopback. An address that cannot be read gives false, the stricter result.
  const std::pair<std::string, bool> cases[] = {
      {"https://de1.api.radio-browser.info", false},
      {"http://all.api.radio-browser.info:8080", false},
      {"http://93.184.216.34", false},
      {"http://[2001:db8::1]:80", false},
      {"http://127.0.0.1:8000", true},
      {"http://[::1]:8000", true},
      {"http://192.168.1.20", true},
      {"http://10.0.0.1/", true},
      {"http://LOCALHOST:8000", true},
      {"http://radio.localhost", true},
      {"not a url", false},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(ServerLinksMayReachPrivate(base), expected) << base;
}

TEST(DirectoryClient, MovesToTheNextServerAfterA503AndStaysThere) {
  auto broken = MakeFake();
  auto working = MakeFake();
  broken->SetFault(DirectoryFault::kUnavailable);
  DirectoryClient client(On({broken->base_url(), working->base_url()}));
  // Both rounds use one client, because the server that worked is remembered there. Starting from
  // the front each time would give the broken server two requests instead of one.
  for (int round = 0; round < 2; ++round) {
    const std::optional<DirectoryAnswer> answer = SearchAndWait(client, {"jazz", "", "", "", 0});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "") << round;
    EXPECT_EQ(Names(*answer), std::vector<std::string>{"Jazz Loft Radio"}) << round;
  }
  EXPECT_EQ(broken->requests().size(), 1u);  // the second search went straight to the one that works
  EXPECT_EQ(working->requests().size(), 2u);
}

TEST(DirectoryClient, MovesToTheNextServerAfterATimeout) {
  auto slow = MakeFake();
  auto working = MakeFake();
  slow->SetFault(DirectoryFault::kSlow);  // holds its answer back 5 s
  DirectoryClient client(On({slow->base_url(), working->base_url()}));
  // A steady clock, so that a change of the system time cannot upset the two bounds below.
  const auto start = std::chrono::steady_clock::now();
  const std::optional<DirectoryAnswer> answer = SearchAndWait(client, {"", "classical", "", "", 0});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error, "");
  EXPECT_EQ(Names(*answer), std::vector<std::string>{"Nordic Classical"});
  // The lower bound shows that the first server got its full 400 ms. The upper one, below the
  // fake's 5 s, shows that the client did not sit out the late answer.
  EXPECT_GE(took, kShortTimeout);
  EXPECT_LT(took, 3s);
  // The slow fake logs a request before holding back its answer, so the attempt is counted
  // although it timed out.
  EXPECT_EQ(slow->requests().size(), 1u);
  EXPECT_EQ(working->requests().size(), 1u);
}

TEST(DirectoryClient, WaitsThreeSecondsForAServerUnlessToldOtherwise) {
  // Taken from fresh Options, because On() replaces the timeout for the other tests.
  EXPECT_EQ(DirectoryClient::Options{}.timeout, 3000ms);
  EXPECT_EQ(DirectoryClient::Options{}.discovery_host, "all.api.radio-browser.info");
}

TEST(DirectoryClient, GivesEachFaultItsMessage) {
  struct Case {
    const char* label;
    std::optional<DirectoryFault> fault;  // none: nothing listens
    std::string message;
  };
  const std::vector<Case> cases = {
      {"503", DirectoryFault::kUnavailable, "The station directory is out of order (HTTP 503)."},
      {"slow", DirectoryFault::kSlow, "The station directory did not answer in time."},
      {"not JSON", DirectoryFault::kNotJson,
       "The station directory's answer cannot be read: it is not JSON (at byte 0)."},
      {"huge", DirectoryFault::kHuge,
       "The station directory's answer is larger than 8 MiB; it was not read."},
      {"no network", std::nullopt, "The station directory cannot be reached."},
  };
  // Fresh fakes and a fresh client for each case, so request counts start at zero and no
  // remembered server carries over.
  for (const Case& item : cases) {
    auto fake = MakeFake();
    if (item.fault) fake->SetFault(*item.fault);
    // Two servers with the same fault: the message is the last one's, after both were tried.
    auto other = MakeFake();
    if (item.fault) other->SetFault(*item.fault);
    // In the case without a network the two fakes run but are not named to the client, which is
    // why their request counts are checked only for cases with a fault.
    DirectoryClient client(item.fault ? On({fake->base_url(), other->base_url()})
                                      : On({Refused(), Refused()}));
    const std::optional<DirectoryAnswer> answer = SearchAndWait(client, {"jazz", "", "", "", 0});
    ASSERT_TRUE(answer) << item.label;
    EXPECT_EQ(answer->error, item.message) << item.label;
    EXPECT_TRUE(answer->stations.empty()) << item.label;
    // One request each shows that every one of these faults, an unreadable or oversized answer
    // included, moves the client on, and that it stops at the end of the list instead of going
    // round again.
    if (item.fault) {
      EXPECT_EQ(fake->requests().size(), 1u) << item.label;
      EXPECT_EQ(other->requests().size(), 1u) << item.label;
    }
  }
}

TEST(DirectoryClient, CountsAPlayOnceOnAServerThatWorks) {
  auto broken = MakeFake();
  auto working = MakeFake();
  broken->SetFault(DirectoryFault::kUnavailable);
  DirectoryClient client(On({broken->base_url(), working->base_url()}));
  // Both fakes hold the same samples, so the id is known to whichever server the count reaches.
  const std::string uuid = working->Stations()[2].stationuuid;
  const int clicks = working->Stations()[2].clickcount;
  client.CountClick(uuid);
  client.CountClick("../../json/stations");  // no id: nothing sent
  // CountClick() takes no handler; the pending count falling to zero is the only sign that it is
  // done.
  ASSERT_TRUE(QTest::qWaitFor([&client] { return client.Pending() == 0; }, kPatienceMs));
  QTest::qWait(50);  // nothing more goes out: only time going by can show it
  EXPECT_EQ(working->requests_to("/json/url/").size(), 1u);
  EXPECT_EQ(working->requests_to("/json/url/")[0].path, "/json/url/" + uuid);
  // Exactly one more: the failed attempt on the broken server must not lead to a second count on
  // the working one.
  EXPECT_EQ(working->Stations()[2].clickcount, clicks + 1);
  EXPECT_EQ(broken->requests().size(), 1u);
}

TEST(DirectoryClient, RefreshesByIdWithAFormPost) {
  auto fake = MakeFake();
  DirectoryClient client(On({fake->base_url()}));
  const std::vector<test::DirectoryEntry> sample = fake->Stations();
  std::optional<DirectoryAnswer> answer;
  // The ids are out of stored order with an unknown one between them. The stations come back in
  // the order asked for, and the unknown id is left out without an error.
  client.Refresh({sample[3].stationuuid, "0000-dead", sample[0].stationuuid},
                 [&answer](const DirectoryAnswer& got) { answer = got; });
  ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, kPatienceMs));
  EXPECT_EQ(answer->error, "");
  EXPECT_EQ(Names(*answer), (std::vector<std::string>{"Nordic Classical", "Sonavire Test Tones"}));
  const std::vector<test::DirectoryRequest> log = fake->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/json/stations/byuuid");
  // The unknown id is still sent, since it has the form of an id, and the commas between ids stay
  // unescaped.
  EXPECT_EQ(log[0].body, "uuids=" + sample[3].stationuuid + ",0000-dead," + sample[0].stationuuid);
  EXPECT_EQ(log[0].user_agent, "Sonavire/" SONAVIRE_TEST_VERSION);
}

TEST(DirectoryClient, ACancelledSearchCallsNoHandler) {
  auto fake = MakeFake();
  fake->SetFault(DirectoryFault::kSlow);
  // Shorter than the client's 400 ms timeout, so without the cancel a proper answer would arrive
  // and call the handler.
  fake->SetSlowDelay(200ms);
  DirectoryClient client(On({fake->base_url()}));
  bool called = false;
  const DirectoryClient::RequestId id =
      client.Search({"jazz", "", "", "", 0}, [&called](const DirectoryAnswer&) { called = true; });
  // Waits until the server has the request, so that the cancel meets one truly under way and not
  // one still unsent.
  ASSERT_TRUE(QTest::qWaitFor([&fake] { return !fake->requests().empty(); }, kPatienceMs));
  client.Cancel(id);
  // Cancelling takes effect at once: the request is no longer pending even before the event loop
  // runs again.
  EXPECT_EQ(client.Pending(), 0u);
  QTest::qWait(250);  // past the slow answer, which must call nothing: only time going by shows it
  EXPECT_FALSE(called);

  // A client destroyed with a search under way calls nothing either.
  {
    // Destroyed before the event loop turns again, so its handler would have to be called from the
    // destructor or later; neither may happen.
    DirectoryClient doomed(On({fake->base_url()}));
    doomed.Search({"jazz", "", "", "", 0}, [&called](const DirectoryAnswer&) { called = true; });
  }
  QTest::qWait(50);  // nothing is called: only time going by can show it
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace sonavire::directory

int main(int argc, char** argv) {
  // The waits and the client's networking need an application object, so it is created before any
  // test runs and outlives them all.
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
