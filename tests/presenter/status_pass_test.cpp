// The window's texts from the player's snapshot, without a station: idle, connecting,
// playing and failed snapshots made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presenter/open_station.h"
#include "presenter/spectrum_pass.h"
#include "presenter/status_pass.h"

namespace sonavire {
namespace {

using engine::ErrorCode;
using engine::Failure;
using engine::HeaderField;
using engine::PlayerSnapshot;
using engine::PlayerState;

// The common starting point of the playing tests, which change single fields of it. Headers,
// metadata and announced name agree with each other here, so a test that needs them to differ must
// change them itself.
PlayerSnapshot PlayingSnapshot() {
  PlayerSnapshot snapshot;
  snapshot.open = 3;
  snapshot.state = PlayerState::Playing;
  snapshot.status_line = "ICY 200 OK";
  snapshot.headers = {{"icy-name", "'Til Dawn Radio"},
                      {"icy-genre", "Rock"},
                      {"icy-br", "128"},
                      {"icy-pub", ""},
                      {"icy-url", "http://a:b/"}};
  // The title holds both an apostrophe and a semicolon, so the field has to end at the quote and
  // semicolon before StreamUrl, not at the first of either. The empty StreamUrl leads to no entry
  // in the list.
  snapshot.metadata = engine::MetadataFields("StreamTitle='Tone - It's; second';StreamUrl='';");
  snapshot.title = "Tone - It's; second";
  // As the player announces the headers above.
  snapshot.station_name = "'Til Dawn Radio";
  snapshot.station_name_from = engine::StationNameSource::Header;
  snapshot.station_genre = "Rock";
  snapshot.station_genre_from = engine::StationGenreSource::Header;
  snapshot.seconds_heard = 3725.0;
  snapshot.cpu_percent = 1.5f;
  snapshot.has_spectrum = true;
  // 1/96 times four times a strip height of 24 is exactly one pixel, which makes the expected bars
  // easy to check.
  snapshot.spectrum.fill(1.0f / 96);
  return snapshot;
}

TEST(ReadStatus, IdleAndConnectingShowTheIdleCaptionsAndClearOldEntries) {
  for (const PlayerState state :
       {PlayerState::Idle, PlayerState::Connecting, PlayerState::Failed, PlayerState::Ended}) {
    SCOPED_TRACE(static_cast<int>(state));
    PlayerSnapshot snapshot;
    snapshot.state = state;
    snapshot.cpu_percent = 0.5f;
    // The caller's list is reused from pass to pass, so ReadStatus has to clear it itself;
    // otherwise the entries of the last station would stay after it stopped.
    TKeys stream_keys = {{"icy-name", "Left over"}};
    const StatusView view = ReadStatus(snapshot, stream_keys);
    EXPECT_TRUE(stream_keys.empty());
    EXPECT_EQ(view.memo_text, "");
    EXPECT_FALSE(view.active);
    EXPECT_EQ(view.station_caption, "");
    EXPECT_EQ(view.genre_caption, "");
    EXPECT_EQ(view.playing_caption, "[No station is active]");
    // There is no value at all, which a caller can tell apart from a clock that reads
    // "[00:00:00]".
    EXPECT_FALSE(view.elapsed_text.has_value());
    EXPECT_EQ(view.activity_text, "I'm just sitting here, doing nothing, being idle...");
    EXPECT_FLOAT_EQ(static_cast<float>(view.cpu_percent), 0.5f);
    // Without a spectrum the result still has one zero per column, so its size matches the strip's
    // width.
    EXPECT_EQ(SpectrumHeightsFor(snapshot, 503, 24), std::vector<int>(503, 0));
  }
}

TEST(ReadStatus, PlayingShowsEachHeaderAsItsOwnEntry) {
  TKeys stream_keys;
  // Entries come in the order received, headers first and metadata after them. The memo is the
  // same list written as "name = value", with line breaks between the entries and none at the end.
  const StatusView view = ReadStatus(PlayingSnapshot(), stream_keys);
  // A value that starts with an apostrophe stays on its line; the empty icy-pub is left out.
  EXPECT_EQ(stream_keys, (TKeys{{"icy-name", "'Til Dawn Radio"},
                                {"icy-genre", "Rock"},
                                {"icy-br", "128"},
                                {"icy-url", "http://a:b/"},
                                {"StreamTitle", "Tone - It's; second"}}));
  EXPECT_TRUE(view.active);
  EXPECT_EQ(view.station_caption, "'Til Dawn Radio");
  EXPECT_EQ(view.genre_caption, "Rock");
  EXPECT_EQ(view.playing_caption, "Tone - It's; second");
  EXPECT_EQ(view.elapsed_text, "[01:02:05]");
  EXPECT_EQ(view.activity_text, "You are enjoying music!");
  EXPECT_EQ(view.memo_text,
            "icy-name = 'Til Dawn Radio\nicy-genre = Rock\nicy-br = 128\nicy-url = http://a:b/\n"
            "StreamTitle = Tone - It's; second");
  const std::vector<int> heights = SpectrumHeightsFor(PlayingSnapshot(), 10, 24);
  EXPECT_EQ(heights, std::vector<int>(10, 1));  // 1/96 of four times the height
}

TEST(ReadStatus, AStationReachedThroughAPlaylistNamesItsStreamFirst) {
  PlayerSnapshot snapshot = PlayingSnapshot();
  snapshot.url = "http://radio.example/listen.pls";
  // This differs from url, as it does when a playlist led to the stream, and that brings in the
  // extra entry. PlayingSnapshot sets neither address, so the entry is absent from the test above.
  snapshot.stream_url = "http://radio.example:8000/live";
  TKeys stream_keys;
  const StatusView view = ReadStatus(snapshot, stream_keys);
  // Stops the test here if the list is empty, because front() on an empty vector is undefined.
  ASSERT_FALSE(stream_keys.empty());
  EXPECT_EQ(stream_keys.front(), (TKey{"Stream URL", "http://radio.example:8000/live"}));
  EXPECT_TRUE(
      view.memo_text.starts_with("Stream URL = http://radio.example:8000/live\nicy-name = 'Til Dawn Radio\n"))
      << view.memo_text;
  EXPECT_EQ(view.station_caption, "'Til Dawn Radio");  // the entry is not taken for a header
}

TEST(ReadStatus, TheCaptionsAreTheAnnouncedNameAndGenreAndTheEntriesStayAsReceived) {
  // An HLS presentation named by its segments' ID3: no header says it, and none is made up.
  PlayerSnapshot snapshot = PlayingSnapshot();
  snapshot.status_line = "HTTP/1.1 200 OK";
  // No icy-name or icy-genre is among the headers, so the captions below can come only from the
  // announced fields of the snapshot.
  snapshot.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}, {"icy-br", "128"}};
  snapshot.station_name = "Caf\xC3\xA9 Radio";
  snapshot.station_name_from = engine::StationNameSource::Id3Name;
  snapshot.station_genre = "Jazz";
  snapshot.station_genre_from = engine::StationGenreSource::Id3;
  TKeys stream_keys;
  const StatusView view = ReadStatus(snapshot, stream_keys);
  EXPECT_EQ(view.station_caption, "Caf\xC3\xA9 Radio");
  // The raw value is what the preset learns from, while the caption is for display. They agree
  // here because the name is already valid UTF-8.
  EXPECT_EQ(view.station_raw, "Caf\xC3\xA9 Radio");
  EXPECT_EQ(view.genre_caption, "Jazz");
  EXPECT_EQ(view.memo_text,
            "Content-Type = application/vnd.apple.mpegurl\nicy-br = 128\n"
            "StreamTitle = Tone - It's; second");
  // An icy-name entry the snapshot does not announce is only listed.
  snapshot.headers.push_back({"icy-name", "Listed Only"});
  // The header list now holds an icy-name, but the announced name is empty. The caption must
  // follow the announced name, so searching the entries for icy-name would break this.
  snapshot.station_name.clear();
  snapshot.station_name_from = engine::StationNameSource::None;
  EXPECT_EQ(ReadStatus(snapshot, stream_keys).station_caption, "");
}

TEST(ActivityPanelText, WhatPanelOneSaysInEachState) {
  // Builds a snapshot for the state, runs the status pass on it and passes both to
  // ActivityPanelText, as the panel's text depends on the two together. The attempt numbers are
  // set in every state, yet only Reconnecting shows them. The station name is given as Latin-1
  // bytes and must come out as UTF-8.
  const auto panel = [](PlayerState state, bool output_lost = false) {
    PlayerSnapshot snapshot = state == PlayerState::Playing ? PlayingSnapshot() : PlayerSnapshot{};
    snapshot.state = state;
    snapshot.output_lost = output_lost;
    snapshot.reconnect_attempt = 3;
    snapshot.reconnect_attempts = 10;
    TKeys keys;
    return ActivityPanelText(snapshot, ReadStatus(snapshot, keys), "Caf\xE9 FM");
  };
  EXPECT_EQ(panel(PlayerState::Playing), "You are enjoying music!");
  EXPECT_EQ(panel(PlayerState::Idle), "I'm just sitting here, doing nothing, being idle...");
  EXPECT_EQ(panel(PlayerState::Failed), "I'm just sitting here, doing nothing, being idle...");
  EXPECT_EQ(panel(PlayerState::Connecting), std::nullopt);  // the opening text stays
  EXPECT_EQ(panel(PlayerState::Reconnecting), "Reconnecting to Caf\xC3\xA9 FM (attempt 3 of 10)\xE2\x80\xA6");
  EXPECT_EQ(panel(PlayerState::Playing, true),
            "The sound output is gone; trying it again every second\xE2\x80\xA6");
  // A lost output takes precedence over the state: Connecting alone gives no text, but with the
  // output gone it gives the same message as Playing.
  EXPECT_EQ(panel(PlayerState::Connecting, true), panel(PlayerState::Playing, true));
}

TEST(OpeningText, TheStationsDisplayNameAsText) {
  TRadioPreset preset("http://127.0.0.1/x");
  // With no name stored, the address stands in for it.
  EXPECT_EQ(OpeningText(preset), "Opening new connection with http://127.0.0.1/x");
  preset.Name = "Caf\xE9 FM";
  EXPECT_EQ(OpeningText(preset), "Opening new connection with Caf\xC3\xA9 FM");
}

TEST(OpenFailureText, CodeInDecimalItsTextThenTheDetail) {
  struct Case {
    Failure failure;
    std::string text;
  };
  // Lines are parted by a carriage return, and an empty detail adds neither a line nor a trailing
  // separator.
  const Case cases[] = {
      {{ErrorCode::HttpStatus, "The server answered 404 Not Found."},
       "Unable to play this station:\r2: can't open the file\rThe server answered 404 Not Found."},
      {{ErrorCode::Network, "Connection refused by 127.0.0.1:8000."},
       "Unable to play this station:\r31: no internet connection could be opened\r"
       "Connection refused by 127.0.0.1:8000."},
      // No detail: the two lines as they always were.
      {{ErrorCode::Format, ""}, "Unable to play this station:\r6: unsupported format"},
      // A detail from the server's bytes is shown as text.
      {{ErrorCode::Format, "The server sent t\xE9xt/html, which is not audio."},
       "Unable to play this station:\r6: unsupported format\r"
       "The server sent t\xC3\xA9xt/html, which is not audio."},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenFailureText(c.failure), c.text);
  const std::string unknown = OpenFailureText(Failure{static_cast<ErrorCode>(4294967295u), "x"});
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // unknown-code text after it open. The code must print as unsigned, not as -1.
  EXPECT_EQ(unknown.rfind("Unable to play this station:\r4294967295: ", 0), 0u);
}

// Which timed pass (1 for the first) lets the status pass rest, for a run of snapshots;
// 0 when none does.
int RestingPass(const std::vector<PlayerSnapshot>& passes) {
  // A fresh object for each run, since the count of idle passes is kept between calls and would
  // otherwise leak from one row into the next.
  StatusRest rest;
  for (size_t i = 0; i < passes.size(); ++i)
    if (rest.Pass(passes[i])) return static_cast<int>(i) + 1;
  return 0;
}

PlayerSnapshot At(PlayerState state, float cpu_percent, bool output_lost = false) {
  PlayerSnapshot snapshot;
  snapshot.state = state;
  snapshot.cpu_percent = cpu_percent;
  snapshot.output_lost = output_lost;
  return snapshot;
}

TEST(StatusRest, RestsOnceNothingPlaysAndTheLoadShownHasComeDown) {
  using S = PlayerState;
  struct Case {
    const char* name;
    std::vector<PlayerSnapshot> passes;
    int resting_pass;
  };
  // Two idle passes in a row whose load reads 0.0 are enough to rest; with a load that still
  // shows, it takes kIdlePasses idle passes. In "load coming down" the passes at 2.5 and 0.4 do
  // not count towards the two, so rest comes at the fourth. 0.049 reads 0.0 but 0.05 reads 0.1.
  // The rows with three and four loaded passes fit only a kIdlePasses of 4, so changing that
  // constant means changing their lengths too.
  const Case cases[] = {
      {"idle, no load", {At(S::Idle, 0), At(S::Idle, 0), At(S::Idle, 0)}, 2},
      {"ended and failed are idle", {At(S::Ended, 0), At(S::Failed, 0)}, 2},
      // The figure covers the last second: it comes down after a stream stops.
      {"load coming down", {At(S::Idle, 2.5f), At(S::Idle, 0.4f), At(S::Idle, 0), At(S::Idle, 0)}, 4},
      {"load that reads 0.0", {At(S::Idle, 0.049f), At(S::Idle, 0.01f)}, 2},
      {"load that reads 0.1", {At(S::Idle, 0.05f), At(S::Idle, 0.05f), At(S::Idle, 0.05f)}, 0},
      {"load that stays",
       {At(S::Idle, 0.3f), At(S::Idle, 0.3f), At(S::Idle, 0.3f), At(S::Idle, 0.3f)},
       StatusRest::kIdlePasses},
      {"playing, connecting and reconnecting never rest",
       {At(S::Playing, 0), At(S::Connecting, 0), At(S::Reconnecting, 0), At(S::Playing, 0),
        At(S::Connecting, 0), At(S::Playing, 0)},
       0},
      // A pass that finds a station under way starts the count again.
      {"idle, then busy, then idle",
       {At(S::Idle, 0), At(S::Connecting, 0), At(S::Failed, 0), At(S::Failed, 0)},
       4},
      {"the sound output looked for",
       {At(S::Idle, 0, true), At(S::Idle, 0, true), At(S::Idle, 0, true), At(S::Idle, 0, true),
        At(S::Idle, 0, true)},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestingPass(c.passes), c.resting_pass);
  }
}

TEST(StatusRest, WakeStartsTheCountAgain) {
  StatusRest rest;
  EXPECT_FALSE(rest.Pass(At(PlayerState::Idle, 0)));
  // Clears the one idle pass counted so far; without it the next pass would be the second in a row
  // and would already rest.
  rest.Wake();
  EXPECT_FALSE(rest.Pass(At(PlayerState::Idle, 0)));
  EXPECT_TRUE(rest.Pass(At(PlayerState::Idle, 0)));
  rest.Wake();
  // A load of 1 rules out the two-pass rest, so only the longer count applies. Each pass short of
  // kIdlePasses must return false, which also shows that Wake dropped the passes counted before
  // it.
  for (int pass = 1; pass < StatusRest::kIdlePasses; ++pass)
    EXPECT_FALSE(rest.Pass(At(PlayerState::Idle, 1)));
  EXPECT_TRUE(rest.Pass(At(PlayerState::Idle, 1)));
}

}  // namespace
}  // namespace sonavire
