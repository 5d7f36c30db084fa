// Where a station may lead, played through the player end to end: a redirect, a
// playlist's entry, an HLS variant, segment or key that a public server names may not
// lead into the listener's own machine or network, and an https station never hands over
// to plain http. Loopback servers stand in for public ones by being counted as public
// (AddressReach::counted_public); the others stay the loopback servers they are.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "document_server.h"
#include "hls_station.h"
#include "loopback_fetch.h"
#include "player/player.h"
#include "player_fixture.h"
#include "playlist_writer.h"
#include "test_station.h"
#include "tls_test_server.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::ErrorCode;
using engine::PlayerEvent;
using engine::PlayerState;
using test::Document;

std::string Endpoint(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The sentence of a URL that a public server named and that leads to the loopback server
// on `port`.
std::string NamedInside(uint16_t port) {
  return "The address " + Endpoint(port) +
         ", named by a public server, is at a loopback address (127.0.0.1), which is not followed.";
}

class ReachTest : public test::PlayerFixture {
 protected:
  // Opens url on a player of its own with these limits, and runs the owner's queue until
  // it plays or fails; returns that event.
  PlayerEvent OpenAndWait(const std::string& url, const engine::StreamLimits& limits,
                          engine::OpenOptions options = {}) {
    test::EventLog log;
    engine::Player player(*engine_, owner_.Poster(), log.Handler(), limits);
    player.Open(url, options);
    EXPECT_TRUE(
        owner_.RunUntil([&] { return log.Has(PlayerState::Playing) || log.Has(PlayerState::Failed); }, 40s));
    return log.events.empty() ? PlayerEvent{} : log.events.back();
  }
  static engine::StreamLimits CountingPublic(std::vector<uint16_t> ports) {
    engine::StreamLimits limits;
    for (const uint16_t port : ports) limits.http.reach.counted_public.push_back(Endpoint(port));
    return limits;
  }
  static std::string Detail(const PlayerEvent& event) {
    return event.failure ? event.failure->detail : "(none)";
  }
};

TEST_F(ReachTest, APublicStationsRedirectOrPlaylistMayNotLeadToALoopbackStation) {
  test::TestStation station;
  test::DocumentServer outside;
  outside.Serve("/listen", Document{.location = station.url()});
  outside.Serve("/listen.m3u", test::PlaylistDocument(test::PlaylistKind::M3u, {{station.url(), "Station"}}));
  const engine::StreamLimits limits = CountingPublic({outside.port()});

  const PlayerEvent redirected = OpenAndWait(outside.url("/listen"), limits);
  ASSERT_EQ(redirected.state, PlayerState::Failed);
  EXPECT_EQ(redirected.failure->code, ErrorCode::HttpStatus);
  EXPECT_EQ(Detail(redirected), "The station at " + Endpoint(outside.port()) +
                                    " redirected to a loopback address (127.0.0.1), which is not followed.");

  const PlayerEvent listed = OpenAndWait(outside.url("/listen.m3u"), limits);
  ASSERT_EQ(listed.state, PlayerState::Failed);
  EXPECT_EQ(listed.failure->code, ErrorCode::IllegalParam);
  EXPECT_EQ(Detail(listed), NamedInside(station.port()));

  // A URL from a public source (the station directory's) may not either.
  const PlayerEvent given = OpenAndWait(station.url(), limits, {.may_reach_private = false});
  ASSERT_EQ(given.state, PlayerState::Failed);
  EXPECT_EQ(Detail(given), NamedInside(station.port()));
  EXPECT_TRUE(station.received_requests().empty()) << "the loopback station was asked";

  // The same links from a server that is not public lead anywhere.
  const PlayerEvent inside = OpenAndWait(outside.url("/listen.m3u"), {});
  EXPECT_EQ(inside.state, PlayerState::Playing) << Detail(inside);
}

TEST_F(ReachTest, AnHttpsStationMayNotRedirectToPlainHttp) {
  test::TestStation station;
  test::DocumentServer documents;
  test::TlsTestServer tls(documents.port());
  documents.Serve("/down", Document{.location = station.url()});
  documents.Serve("/across", Document{.location = "https://" + Endpoint(tls.port()) + "/down"});
  engine::StreamLimits limits;
  limits.http.trusted_certificate_pem = tls.certificate_pem();
  for (const std::string& url :
       {"https://" + Endpoint(tls.port()) + "/down", "https://" + Endpoint(tls.port()) + "/across"}) {
    const PlayerEvent refused = OpenAndWait(url, limits);
    ASSERT_EQ(refused.state, PlayerState::Failed) << url;
    EXPECT_EQ(refused.failure->code, ErrorCode::HttpStatus);
    EXPECT_EQ(Detail(refused), "The station at " + Endpoint(tls.port()) +
                                   " redirected from https to plain http (" + Endpoint(station.port()) +
                                   "), which is not followed.");
  }
  EXPECT_TRUE(station.received_requests().empty()) << "the plain station was asked";
  // Plain http redirecting to plain http is followed as ever.
  EXPECT_EQ(OpenAndWait(documents.url("/down"), limits).state, PlayerState::Playing);
}

// The station's media playlist with every segment an absolute URL on the station.
std::string AbsoluteMediaPlaylist(const test::HlsStation& station) {
  const test::FetchedResponse fetched = test::LoopbackFetchUrl(station.media_url("high"));
  EXPECT_EQ(fetched.status, 200);
  std::istringstream lines(fetched.body);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() != '#') line = station.url("/high/" + line);
    out += line + "\n";
  }
  return out;
}

TEST_F(ReachTest, APublicHlsPlaylistsVariantsSegmentsAndKeysMayNotLeadToALoopbackServer) {
  test::HlsStation station;
  test::DocumentServer outside;
  outside.Serve("/master.m3u8",
                Document{.content_type = "application/vnd.apple.mpegurl",
                         .body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\n" +
                                 station.media_url("high") + "\n"});
  outside.Serve("/live.m3u8", Document{.content_type = "application/vnd.apple.mpegurl",
                                       .body = AbsoluteMediaPlaylist(station)});
  const engine::StreamLimits limits = CountingPublic({outside.port()});
  for (const char* path : {"/master.m3u8", "/live.m3u8"}) {
    const PlayerEvent refused = OpenAndWait(outside.url(path), limits);
    ASSERT_EQ(refused.state, PlayerState::Failed) << path;
    EXPECT_EQ(Detail(refused), NamedInside(station.port())) << path;
  }
  EXPECT_TRUE(station.served_segments().empty());
  // From a server that is not public, the same segments play.
  const PlayerEvent inside = OpenAndWait(outside.url("/live.m3u8"), {});
  EXPECT_EQ(inside.state, PlayerState::Playing) << Detail(inside);

  // A public station's key on a loopback server is not fetched.
  test::HlsConfig config;
  config.encryption = test::HlsEncryption::Aes128;
  config.key_over_https = true;
  test::HlsStation encrypted(config);
  engine::StreamLimits keyed = CountingPublic({encrypted.port()});
  keyed.http.trusted_certificate_pem = encrypted.certificate_pem();
  const PlayerEvent keyless = OpenAndWait(encrypted.master_url(), keyed);
  ASSERT_EQ(keyless.state, PlayerState::Failed);
  const uint16_t key_port =
      static_cast<uint16_t>(std::stoi(encrypted.key_url().substr(encrypted.key_url().rfind(':') + 1)));
  EXPECT_EQ(Detail(keyless), NamedInside(key_port));
}

}  // namespace
}  // namespace sonavire
