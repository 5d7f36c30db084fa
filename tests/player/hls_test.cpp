// Live HLS through the player, against the loopback HLS station: each segment format,
// plain and AES-128, plays the tone of the variant a radio player should pick, with the
// titles of its ID3 tags and the station's name and bit rate; and each fault ends as it
// should (a segment retried once then skipped, a frozen playlist reconnected, a refused
// key or SAMPLE-AES failing with its detail).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "every_format_play.h"
#include "hls_station.h"
#include "player_fixture.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::ErrorCode;
using engine::PlayerSnapshot;
using engine::PlayerState;
using test::HlsConfig;
using test::HlsEncryption;
using test::HlsFormat;

class HlsPlay : public test::PlayerFixture {
 protected:
  // Opens url and runs the owner's queue until it plays or fails.
  const engine::PlayerEvent& OpenAndWait(const std::string& url) {
    player_->Open(url);
    EXPECT_TRUE(owner_.RunUntil(
        [&] { return log_.Has(PlayerState::Playing) || log_.Has(PlayerState::Failed); }, 40s));
    return log_.events.back();
  }
  // Runs until `done` holds for a snapshot, which it returns.
  PlayerSnapshot SnapshotWhen(const std::function<bool(const PlayerSnapshot&)>& done,
                              std::chrono::milliseconds limit = 30s) {
    PlayerSnapshot snapshot;
    EXPECT_TRUE(owner_.RunUntil(
        [&] {
          snapshot = player_->Snapshot();
          return done(snapshot);
        },
        limit))
        << "state " << static_cast<int>(snapshot.state) << ", heard " << snapshot.seconds_heard
        << " s, title '" << snapshot.title << "'";
    return snapshot;
  }
};

using test::LoudestHz;

std::string Header(const PlayerSnapshot& snapshot, const std::string& name) {
  for (const auto& field : snapshot.headers)
    if (field.name == name) return field.value;
  return "(none)";
}

struct FormatCase {
  HlsFormat format;
  HlsEncryption encryption;
};

class HlsFormats : public HlsPlay, public testing::WithParamInterface<FormatCase> {};

TEST_P(HlsFormats, PlaysTheAudioOnlyVariantWithItsTitlesNameAndBitRate) {
  HlsConfig config;
  config.format = GetParam().format;
  config.encryption = GetParam().encryption;
  config.title_period_seconds = 2.0;
  test::HlsStation station(config);
  const engine::PlayerEvent& outcome = OpenAndWait(station.master_url());
  ASSERT_EQ(outcome.state, PlayerState::Playing) << (outcome.failure ? outcome.failure->detail : "");

  const PlayerSnapshot playing = SnapshotWhen(
      [](const PlayerSnapshot& s) { return s.has_spectrum && s.seconds_heard > 0.5 && !s.title.empty(); });
  // The high audio-only variant: its tone, not the low one's (660 Hz).
  EXPECT_NEAR(LoudestHz(playing), config.tone_hz, 44100.0 / 1024);
  EXPECT_EQ(playing.station_name, config.name);
  EXPECT_EQ(Header(playing, "icy-name"), "(none)");  // the response had none, and none is made up
  EXPECT_EQ(playing.url, station.master_url());
  EXPECT_EQ(playing.stream_url, station.media_url("high"));
  // The variant's BANDWIDTH, container and all, in kbit/s.
  EXPECT_EQ(Header(playing, "icy-br"), std::to_string((station.variants().back().bandwidth + 500) / 1000));
  EXPECT_EQ(playing.title.rfind("Tone - ", 0), 0u) << playing.title;
  EXPECT_TRUE(std::find(config.titles.begin(), config.titles.end(), playing.title) != config.titles.end() ||
              playing.title == "Tone - Caf\xC3\xA9")
      << playing.title;
  // Titles change as the segments go by.
  const std::string first = playing.title;
  SnapshotWhen([&](const PlayerSnapshot& s) { return s.title != first; }, 20s);
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Playing);
}

INSTANTIATE_TEST_SUITE_P(Formats, HlsFormats,
                         testing::Values(FormatCase{HlsFormat::AacAdts, HlsEncryption::None},
                                         FormatCase{HlsFormat::Mp3, HlsEncryption::None},
                                         FormatCase{HlsFormat::MpegTs, HlsEncryption::None},
                                         FormatCase{HlsFormat::Fmp4, HlsEncryption::None},
                                         FormatCase{HlsFormat::AacAdts, HlsEncryption::Aes128},
                                         FormatCase{HlsFormat::MpegTs, HlsEncryption::Aes128},
                                         FormatCase{HlsFormat::Fmp4, HlsEncryption::Aes128}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return std::string(test::HlsFormatName(info.param.format)) +
                                  (info.param.encryption == HlsEncryption::Aes128 ? "_aes128" : "");
                         });

// Every segment format at once for 20 s: ten playlist reloads and segments each, titles
// changing on the way (bench/hls_soak plays the same for two minutes and longer).
TEST_F(HlsPlay, EveryFormatPlaysTwentySecondsWithoutRunningDry) { test::PlayEveryFormat(*this, 20s, 0); }

TEST_F(HlsPlay, EveryFormatPlaysOnAcrossDiscontinuities) { test::PlayEveryFormat(*this, 16s, 2); }

TEST_F(HlsPlay, RefusalsFailWithTheirDetail) {
  struct Refusal {
    const char* name;
    std::function<void(HlsConfig&)> set_up;
    ErrorCode code;
    const char* detail;
  };
  const std::vector<Refusal> refusals = {
      {"sample-aes", [](HlsConfig& c) { c.encryption = HlsEncryption::SampleAes; }, ErrorCode::Format,
       "SAMPLE-AES"},
      {"key forbidden",
       [](HlsConfig& c) {
         c.encryption = HlsEncryption::Aes128;
         c.key_forbidden = true;
       },
       ErrorCode::HttpStatus, "The stream's decryption key could not be fetched: The server answered 403"},
      {"every segment missing", [](HlsConfig& c) { c.every_segment_missing = true; }, ErrorCode::Network,
       "No segment of the HLS stream could be fetched."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    HlsConfig config;
    refusal.set_up(config);
    test::HlsStation station(config);
    log_.events.clear();
    const engine::PlayerEvent outcome = OpenAndWait(station.master_url());
    ASSERT_EQ(outcome.state, PlayerState::Failed);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, refusal.code);
    EXPECT_NE(outcome.failure->detail.find(refusal.detail), std::string::npos) << outcome.failure->detail;
    player_->Close();
  }
}

TEST_F(HlsPlay, ASegmentAnswered404IsTriedOnceMoreAndOneMissingForGoodIsSkipped) {
  HlsConfig config;
  const int64_t live_start = config.window_segments - 3;  // the first segment a player takes
  config.segment_faults = {{live_start + 1, 404, true}, {live_start + 2, 503, false}};
  test::HlsStation station(config);
  ASSERT_EQ(OpenAndWait(station.master_url()).state, PlayerState::Playing);
  SnapshotWhen([&](const PlayerSnapshot& s) { return s.seconds_heard > 8; }, 20s);
  std::multiset<int64_t> asked;
  for (const test::HlsRequest& request : station.requests()) {
    for (const int64_t sequence : {live_start + 1, live_start + 2, live_start + 3})
      if (request.target == "/high/" + std::to_string(sequence) + ".aac") asked.insert(sequence);
  }
  EXPECT_EQ(asked.count(live_start + 1), 2u) << "404 once: asked again, then served";
  EXPECT_EQ(asked.count(live_start + 2), 2u) << "503 for good: asked twice, then skipped";
  EXPECT_EQ(asked.count(live_start + 3), 1u);
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Playing);
}

TEST_F(HlsPlay, APlaylistThatStopsUpdatingIsReconnected) {
  HlsConfig config;
  config.playlist_freezes_after_seconds = 1;
  test::HlsStation station(config);
  ASSERT_EQ(OpenAndWait(station.master_url()).state, PlayerState::Playing);
  // Three target durations (2 s) without a new segment: lost, and connected again.
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Reconnecting); }, 20s));
  EXPECT_NE(player_->Snapshot().state, PlayerState::Failed);
}

TEST_F(HlsPlay, AKeyOverHttpsIsFetchedWithTheCertificateVerified) {
  HlsConfig config;
  config.encryption = HlsEncryption::Aes128;
  config.key_over_https = true;
  test::HlsStation station(config);
  // Its certificate is self-signed: refused, as any certificate nobody vouches for.
  const engine::PlayerEvent refused = OpenAndWait(station.master_url());
  ASSERT_EQ(refused.state, PlayerState::Failed);
  EXPECT_NE(refused.failure->detail.find("certificate"), std::string::npos) << refused.failure->detail;

  // Trusted, the key comes and the stream plays.
  engine::StreamLimits limits;
  limits.http.trusted_certificate_pem = station.certificate_pem();
  test::EventLog log;
  engine::Player trusting(*engine_, owner_.Poster(), log.Handler(), limits);
  trusting.Open(station.master_url());
  ASSERT_TRUE(
      owner_.RunUntil([&] { return log.Has(PlayerState::Playing) || log.Has(PlayerState::Failed); }, 30s));
  ASSERT_EQ(log.events.back().state, PlayerState::Playing)
      << (log.events.back().failure ? log.events.back().failure->detail : "");
  EXPECT_TRUE(owner_.RunUntil([&] { return trusting.Snapshot().seconds_heard > 0.5; }));
}

TEST_F(HlsPlay, AMediaPlaylistLinkPlaysToo) {
  test::HlsStation station;
  const engine::PlayerEvent& outcome = OpenAndWait(station.media_url("low"));
  ASSERT_EQ(outcome.state, PlayerState::Playing) << (outcome.failure ? outcome.failure->detail : "");
  const PlayerSnapshot playing =
      SnapshotWhen([](const PlayerSnapshot& s) { return s.has_spectrum && s.seconds_heard > 0.5; });
  EXPECT_NEAR(LoudestHz(playing), station.config().low_tone_hz, 44100.0 / 1024);
}

}  // namespace
}  // namespace sonavire
