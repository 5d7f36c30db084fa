// The engine end to end through the player: the loopback station serves each codec, the
// engine plays it into SDL's disk driver, and the test listens to the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "open_outcome.h"
#include "player_fixture.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Codec;

constexpr int kRate = 44100;
constexpr double kTone = 440.0;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Frames of the disk file from the first sound on.
std::vector<float> SoundFrom(const std::vector<float>& written) {
  const auto first = std::find_if(written.begin(), written.end(), [](float v) { return v != 0.0f; });
  return std::vector<float>(first - (first - written.begin()) % 2, written.end());
}

class Playback : public test::PlayerFixture, public testing::WithParamInterface<Codec> {};

TEST_P(Playback, PlaysTheToneInRealTimeWithHeadersTitlesAndSpectrum) {
  test::StationConfig config;
  config.codec = GetParam();
  config.tone_hz = kTone;
  // A title every 0.75 s, and metadata blocks often enough at any codec's bit rate to
  // show each one.
  // Titles show as their audio is heard, which the station's 2 s burst puts behind their
  // blocks: the third change is heard some 4.25 s in, while the test listens.
  config.title_period_seconds = 0.75;
  config.metaint = 1024;
  test::TestStation station(config);

  const Clock::time_point asked = Clock::now();
  const auto outcome = test::OpenAndWait(*player_, owner_, log_, station.url(), test::OneStream(false));
  const Clock::time_point connected = Clock::now();
  ASSERT_EQ(test::CodeOf(outcome), engine::ErrorCode::Ok);
  player_->Play(true);
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().frames_played > 0; }));
  const Clock::time_point first_sound = Clock::now();
  std::cout << "[ measured ] " << test::CodecName(GetParam()) << ": connected after "
            << Seconds(connected - asked) * 1000 << " ms, first sample to the device after "
            << Seconds(first_sound - asked) * 1000 << " ms\n";
  RecordProperty("first_sample_ms", static_cast<int>(Seconds(first_sound - asked) * 1000));

  // Headers: the status line first, each header as the station sent it.
  const std::vector<std::string> entries = test::HeaderLines(player_->Snapshot());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "ICY 200 OK");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "icy-name: Sonavire Test Station"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Content-Type: " + station.content_type()),
            entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "icy-metaint: 1024"), entries.end());

  // Listen for a few seconds, watching the titles go by.
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().seconds_heard > 0.3; }));
  const Clock::time_point wall_start = Clock::now();
  const double played_start = player_->Snapshot().seconds_heard;
  std::set<std::string> titles;
  while (Clock::now() - wall_start < 4500ms) {
    const engine::PlayerSnapshot now = player_->Snapshot();
    EXPECT_TRUE(test::Sounding(now));
    if (now.metadata_text) titles.insert(*now.metadata_text);
    owner_.RunUntil([] { return false; }, 50ms);  // the window's refresh interval, give or take
  }
  const engine::PlayerSnapshot after = player_->Snapshot();
  const double played = after.seconds_heard - played_start;
  const double wall = Seconds(Clock::now() - wall_start);
  EXPECT_NEAR(played / wall, 1.0, 0.05) << played << " s played in " << wall << " s";
  EXPECT_EQ(after.state, engine::PlayerState::Playing);
  EXPECT_EQ(after.audio, engine::AudioStatus::Playing);
  // Decoding position: the bytes of stream data taken in.
  EXPECT_GT(after.bytes_decoded, 0u);

  const float cpu = after.cpu_percent;
  std::cout << "[ measured ] " << test::CodecName(GetParam()) << ": engine CPU while playing " << cpu
            << " %\n";
  EXPECT_GT(cpu, 0.0f);  // the engine's threads are counted

  for (const char* title : {"StreamTitle='Tone - First';", "StreamTitle='Tone - It's; second';",
                            "StreamTitle='Tone - Caf\xC3\xA9';", "StreamTitle='Tone - Caf\xE9';"}) {
    EXPECT_EQ(titles.count(title), 1u) << title;
  }

  // The spectrum of what is playing peaks at the tone's bin (~-6 dBFS: about 0.5).
  const engine::PlayerSnapshot playing = player_->Snapshot();
  ASSERT_TRUE(playing.has_spectrum);
  EXPECT_EQ(playing.spectrum.size(), 512u);
  const long peak = test::SpectrumPeak(playing);
  EXPECT_EQ(peak, static_cast<long>(std::lround(kTone * 1024 / kRate)));
  EXPECT_GT(playing.spectrum[peak], 0.3f);
  EXPECT_LT(playing.spectrum[peak], 0.7f);

  player_->Close();
  EXPECT_FALSE(player_->Snapshot().active());
  EXPECT_FALSE(player_->Snapshot().has_spectrum);
  player_.reset();
  engine_.reset();  // the device is closed and the disk file complete

  // What reached the device: the tone, within 1 %.
  const std::vector<float> heard = SoundFrom(test::ReadFloats(sound_.file));
  ASSERT_GE(heard.size(), static_cast<size_t>(2 * 3 * kRate));
  const double frequency = test::DominantFrequency(heard.data(), 3 * kRate, 2, kRate);
  EXPECT_NEAR(frequency, kTone, kTone * 0.01);
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, Playback,
                         testing::Values(Codec::Mp3, Codec::AacAdts, Codec::OggVorbis, Codec::OggOpus,
                                         Codec::Flac),
                         [](const testing::TestParamInfo<Codec>& info) {
                           return std::string(test::CodecName(info.param));
                         });

}  // namespace
}  // namespace sonavire
