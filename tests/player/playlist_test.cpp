// Station links that are playlists, played through the player end to end: each kind as
// stations publish it, with the odd cases of real servers (a type that says nothing, a
// byte-order mark, CRLF, relative entries, nesting, a loop, a dead first entry, entries
// we do not open). A case plays when the spectrum shows the tone of the station its
// playlist leads to; a case that fails ends with its detail line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document_server.h"
#include "hls_station.h"
#include "loopback_listener.h"
#include "player_fixture.h"
#include "playlist_writer.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::ErrorCode;
using engine::PlayerState;
using test::Document;
using test::PlaylistKind;

// The two tones lie 560 Hz apart, many times the 43 Hz width of a spectrum band, so the loudest
// band alone tells which station is being heard.
constexpr double kFirstTone = 440.0;    // station one
constexpr double kSecondTone = 1000.0;  // station two

test::StationConfig Tone(double hz) {
  test::StationConfig config;
  config.tone_hz = hz;
  return config;
}

// The two stations, the playlists' server, and a port nobody listens on.
struct Servers {
  test::TestStation one{Tone(kFirstTone)};
  test::TestStation two{Tone(kSecondTone)};
  test::DocumentServer documents;
  // Connecting to a closed port on the loopback is refused, which gives the playlists an entry
  // that fails at the connection instead of answering with an error status.
  std::string dead = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/stream";
};

// One row of the table. Its functions take the servers as an argument because the rows are built
// when the tests are registered, before any server exists; the URLs are known only once a test has
// its own Servers.
struct Case {
  std::string name;
  // Serves the documents; returns the URL the user added.
  std::function<std::string(Servers&)> set_up;
  // This also decides which half of the test runs. It is compared with 0 exactly, which works
  // because it is given as a constant and never computed.
  double tone = 0;                 // plays this station's tone; 0: fails
  std::string detail = {};         // when it fails: the detail line contains this
  // Read only when tone is 0. Rows that play pass Ok and an empty detail merely to reach
  // stream_url, since the fields are filled by position.
  ErrorCode code = ErrorCode::Ok;  // ... and has this code
  // When it plays: the memo's stream URL (from the servers); empty: not checked.
  std::function<std::string(Servers&)> stream_url = {};
};

// Nested cases call this for its effect and ignore the returned URL; only the URL of the outermost
// playlist goes to the player.
std::string ServeList(Servers& servers, const std::string& path, PlaylistKind kind,
                      const std::vector<test::PlaylistEntry>& entries, test::PlaylistStyle style = {}) {
  servers.documents.Serve(path, test::PlaylistDocument(kind, entries, style));
  return servers.documents.url(path);
}

// Takes the body as written instead of through the playlist writer, so a case can pair a content
// type with text that does not match it or that the writer's styles may not cover.
std::string ServeWithType(Servers& servers, const std::string& path, std::string type, std::string body) {
  servers.documents.Serve(path, Document{.content_type = std::move(type), .body = std::move(body)});
  return servers.documents.url(path);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Every kind yields three rows. The lambdas capture kind and name by value because they run long
  // after this loop has ended.
  for (const PlaylistKind kind : test::kAllPlaylistKinds) {
    const std::string name(test::PlaylistKindName(kind));
    cases.push_back({name,
                     [kind, name](Servers& s) {
                       // Both stations are alive and have different tones, so hearing the first
                       // one shows that the entries are taken in order.
                       return ServeList(s, "/" + name + std::string(test::PlaylistExtension(kind)), kind,
                                        {{s.one.url(), "Station One"}, {s.two.url(), "Station Two"}});
                     },
                     kFirstTone,
                     {},
                     ErrorCode::Ok,
                     [](Servers& s) { return s.one.url(); }});
    // A carriage return left on a line would become part of the entry's URL, and the mark stands
    // before the text by which the format is recognised. Either one, if not removed, can keep the
    // station from playing.
    cases.push_back({name + "_bom_crlf",
                     [kind, name](Servers& s) {
                       return ServeList(s, "/bom" + std::string(test::PlaylistExtension(kind)), kind,
                                        {{s.two.url(), "Station Two"}},
                                        {.line_end = "\r\n", .byte_order_mark = true});
                     },
                     kSecondTone});
    // A refused first entry must lead on to the next one, and the stream URL must then name the
    // entry that played, not the first in the list.
    cases.push_back({name + "_dead_first_entry",
                     [kind](Servers& s) {
                       return ServeList(s, "/dead" + std::string(test::PlaylistExtension(kind)), kind,
                                        {{s.dead, "Gone"}, {s.two.url(), "Station Two"}});
                     },
                     kSecondTone,
                     {},
                     ErrorCode::Ok,
                     [](Servers& s) { return s.two.url(); }});
  }
  // Types that say nothing useful: the extension decides, else the content.
  cases.push_back({"pls_as_text_plain",
                   [](Servers& s) {
                     return ServeWithType(s, "/listen.pls", "text/plain",
                                          "[playlist]\nFile1=" + s.one.url() + "\nNumberOfEntries=1\n");
                   },
                   kFirstTone});
  // Neither the type nor the path gives the kind away here, which leaves only the #EXTM3U line at
  // the start of the body.
  cases.push_back({"m3u_as_octet_stream_without_extension",
                   [](Servers& s) {
                     return ServeWithType(s, "/listen", "application/octet-stream",
                                          "#EXTM3U\n#EXTINF:-1,Two\n" + s.two.url() + "\n");
                   },
                   kSecondTone});
  cases.push_back({"xspf_without_type",
                   [](Servers& s) {
                     return ServeWithType(
                         s, "/tune.in", "",
                         "<?xml version=\"1.0\"?>\n<playlist version=\"1\"><trackList><track>"
                         "<location>" +
                             s.one.url() + "</location></track></trackList></playlist>");
                   },
                   kFirstTone});
  // Tag and attribute names are in capitals and the address is in single quotes, so reading it
  // must depend on neither lower case nor double quotes.
  cases.push_back({"asx_upper_case_as_text_plain",
                   [](Servers& s) {
                     return ServeWithType(
                         s, "/x", "text/plain",
                         "<ASX VERSION=\"3.0\"><ENTRY><REF HREF='" + s.two.url() + "'/></ENTRY></ASX>");
                   },
                   kSecondTone});
  // Relative entries: against the playlist's own URL, here a path on its server that
  // redirects to the station.
  cases.push_back({"relative_entries",
                   [](Servers& s) {
                     s.documents.Serve("/radio/live", Document{.location = s.two.url()});
                     // Resolved against /radio/lists/main.m3u, the entry ../live drops the file
                     // name and then lists, giving /radio/live. The expected stream URL is that
                     // address, before the redirect, and not the station's own.
                     return ServeList(s, "/radio/lists/main.m3u", PlaylistKind::M3u, {{"../live", ""}});
                   },
                   kSecondTone,
                   {},
                   ErrorCode::Ok,
                   [](Servers& s) { return s.documents.url("/radio/live"); }});
  // The chain runs from a.pls to b.m3u to c.xspf to station one, changing kind at each step. The
  // stream URL must be the station's at the bottom, not that of a playlist on the way.
  cases.push_back({"nested_three_deep",
                   [](Servers& s) {
                     ServeList(s, "/c.xspf", PlaylistKind::Xspf, {{s.one.url(), ""}});
                     ServeList(s, "/b.m3u", PlaylistKind::ExtendedM3u, {{s.documents.url("/c.xspf"), "C"}});
                     return ServeList(s, "/a.pls", PlaylistKind::Pls, {{s.documents.url("/b.m3u"), "B"}});
                   },
                   kFirstTone,
                   {},
                   ErrorCode::Ok,
                   [](Servers& s) { return s.one.url(); }});
  cases.push_back({"nested_deeper_than_five",
                   [](Servers& s) {
                     // Level 0 is the user's URL; the playlist at level 6 is not followed.
                     ServeList(s, "/l6.m3u", PlaylistKind::M3u, {{s.one.url(), ""}});
                     // Each list holds just the next one: l0 names l1, and so on until l5 names
                     // l6. Station one stands behind l6 and is alive, so only the depth limit can
                     // make this case fail.
                     for (int level = 5; level >= 0; --level)
                       ServeList(s, "/l" + std::to_string(level) + ".m3u", PlaylistKind::M3u,
                                 {{s.documents.url("/l" + std::to_string(level + 1) + ".m3u"), ""}});
                     return s.documents.url("/l0.m3u");
                   },
                   0, "deeper than 5", ErrorCode::Format});
  // The two lists name each other. The second visit to a.pls would be at level 2, well within the
  // depth limit, so the failure has to come from noticing the repeat, as the expected detail
  // shows.
  cases.push_back({"loop",
                   [](Servers& s) {
                     ServeList(s, "/b.pls", PlaylistKind::Pls, {{s.documents.url("/a.pls"), ""}});
                     return ServeList(s, "/a.pls", PlaylistKind::Pls, {{s.documents.url("/b.pls"), ""}});
                   },
                   0, "itself", ErrorCode::Format});
  // With no entry that can be tried, the code is Format and not Network, and the detail has to
  // mention the file entry, the second of the two.
  cases.push_back({"only_entries_we_do_not_open",
                   [](Servers& s) {
                     return ServeList(s, "/other.m3u", PlaylistKind::M3u,
                                      {{"rtsp://127.0.0.1/live", ""}, {"file:///etc/passwd", ""}});
                   },
                   0, "file:", ErrorCode::Format});
  cases.push_back({"entry_we_do_not_open_then_one_we_do",
                   [](Servers& s) {
                     return ServeList(s, "/mms.asx", PlaylistKind::Asx,
                                      {{"mms://127.0.0.1/live", ""}, {s.one.url(), ""}});
                   },
                   kFirstTone});
  cases.push_back({"every_entry_dead",
                   [](Servers& s) {
                     // The suffix turns /stream into /stream2 on the same closed port, so the
                     // entries are two different URLs and the second cannot pass for a repeat of
                     // the first. The error reported is that of the connection.
                     return ServeList(s, "/dead.pls", PlaylistKind::Pls, {{s.dead, ""}, {s.dead + "2", ""}});
                   },
                   0, "refused", ErrorCode::Network});
  cases.push_back({"empty_playlist",
                   [](Servers& s) {
                     return ServeWithType(s, "/empty.pls", "audio/x-scpls",
                                          "[playlist]\nNumberOfEntries=0\n");
                   },
                   0, "lists no stations", ErrorCode::Format});
  cases.push_back({"larger_than_a_mebibyte",
                   [](Servers& s) {
                     // The loop stops only once the body is past 1048576 bytes, so the sole
                     // station entry, added afterwards, lies wholly beyond the limit. Reading just
                     // the first mebibyte would find no stations and give a different detail.
                     std::string body = "#EXTM3U\n";
                     while (body.size() <= (1u << 20)) body += "#EXTINF:-1,padding padding padding padding\n";
                     return ServeWithType(s, "/huge.m3u", "audio/x-mpegurl", body + s.one.url() + "\n");
                   },
                   0, "larger than 1 MiB", ErrorCode::Format});
  cases.push_back({"playlist_answering_404", [](Servers& s) { return s.documents.url("/missing.pls"); }, 0,
                   "404", ErrorCode::HttpStatus});
  return cases;
}

using test::LoudestHz;
using test::PlayerFixture;

class PlaylistPlay : public PlayerFixture, public testing::WithParamInterface<Case> {};

// Each row gets its own servers and player. The documents are served before Open, and the wait
// ends on either outcome, so an unexpected failure shows at once with its detail instead of using
// up the 40 seconds.
TEST_P(PlaylistPlay, PlaysTheToneOfTheStationItLeadsToOrFailsWithItsDetail) {
  const Case& c = GetParam();
  Servers servers;
  const std::string url = c.set_up(servers);
  player_->Open(url);
  ASSERT_TRUE(
      owner_.RunUntil([&] { return log_.Has(PlayerState::Playing) || log_.Has(PlayerState::Failed); }, 40s));
  // The wait has succeeded, so the log holds at least one event. This refers into the log, which
  // grows as the owner's queue runs, and is therefore read only before the next RunUntil.
  const engine::PlayerEvent& outcome = log_.events.back();
  if (c.tone == 0) {
    ASSERT_EQ(outcome.state, PlayerState::Failed);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, c.code) << outcome.failure->detail;
    EXPECT_NE(outcome.failure->detail.find(c.detail), std::string::npos) << outcome.failure->detail;
    // In the cases of depth and size a living station is listed, so a count of zero shows that the
    // player gave up before trying it.
    EXPECT_EQ(servers.one.connections() + servers.two.connections(), 0);
    return;
  }
  ASSERT_EQ(outcome.state, PlayerState::Playing)
      << (outcome.failure ? outcome.failure->detail : std::string("no failure"));
  engine::PlayerSnapshot snapshot;
  // The condition stores each snapshot it tests, so the checks below look at the very one that
  // satisfied it and not at a later state.
  ASSERT_TRUE(owner_.RunUntil([&] {
    snapshot = player_->Snapshot();
    return snapshot.has_spectrum && snapshot.seconds_heard > 0.3;
  }));
  // The margin is one band, 44100 / 1024 or about 43 Hz. For 440 Hz it accepts roughly 397 to 483,
  // and for 1000 Hz roughly 957 to 1043, so the wrong station cannot pass.
  EXPECT_NEAR(LoudestHz(snapshot), c.tone, 44100.0 / 1024);
  EXPECT_EQ(snapshot.url, url);  // the preset keeps the link the user added
  // Calling an empty std::function throws, hence the test. Rows without one still have to give
  // some stream URL, as checked below.
  if (c.stream_url) {
    EXPECT_EQ(snapshot.stream_url, c.stream_url(servers));
  }
  EXPECT_FALSE(snapshot.stream_url.empty());
  EXPECT_EQ(snapshot.status_line, "ICY 200 OK");  // the station's headers, not the playlist's
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only; the names of the playlist kinds are bound by this too.
INSTANTIATE_TEST_SUITE_P(Table, PlaylistPlay, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(PlayerFixture, APlaylistThatLeadsToLiveHlsPlaysIt) {
  test::HlsConfig config;
  config.tone_hz = kSecondTone;
  test::HlsStation hls(config);
  test::DocumentServer documents;
  // An HLS playlist is itself an M3U file, so the player must follow the outer list as a list of
  // stations yet treat the one it names as a stream to play.
  documents.Serve("/hls.m3u", test::PlaylistDocument(PlaylistKind::ExtendedM3u, {{hls.master_url(), "HLS"}}));
  player_->Open(documents.url("/hls.m3u"));
  ASSERT_TRUE(
      owner_.RunUntil([&] { return log_.Has(PlayerState::Playing) || log_.Has(PlayerState::Failed); }, 30s));
  ASSERT_EQ(log_.events.back().state, PlayerState::Playing);
  engine::PlayerSnapshot snapshot;
  ASSERT_TRUE(owner_.RunUntil([&] {
    snapshot = player_->Snapshot();
    return snapshot.has_spectrum && snapshot.seconds_heard > 0.3;
  }));
  EXPECT_NEAR(LoudestHz(snapshot), kSecondTone, 44100.0 / 1024);
  // The stream URL is that of the media playlist picked from the master, not the master's address
  // that the entry gives.
  EXPECT_EQ(snapshot.stream_url, hls.media_url("high"));
}

TEST_F(PlayerFixture, AStreamThatIsNoPlaylistNamesNoStreamUrl) {
  test::TestStation station;
  player_->Open(station.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }));
  // The counterpart of the check in PlaylistPlay: the field is filled when a playlist led to the
  // stream and stays empty when the URL opened is the stream itself.
  EXPECT_EQ(player_->Snapshot().stream_url, "");
}

}  // namespace
}  // namespace sonavire
