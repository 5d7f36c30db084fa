// The engine end to end through its public calls: the loopback station serves each
// codec, the engine plays it into SDL's disk driver, and the test listens to the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/facade.h"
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

// The NUL-separated entries of a tags-4 block, up to the empty one that ends it.
std::vector<std::string> HeaderEntries(const char* block) {
  std::vector<std::string> entries;
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) entries.emplace_back(entry);
  return entries;
}

// Frames of the disk file from the first sound on.
std::vector<float> SoundFrom(const std::vector<float>& written) {
  const auto first = std::find_if(written.begin(), written.end(), [](float v) { return v != 0.0f; });
  return std::vector<float>(first - (first - written.begin()) % 2, written.end());
}

class Playback : public testing::TestWithParam<Codec> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_Start());
  }
  void TearDown() override { BASS_Free(); }

  test::DiskSound sound_;  // before BASS_Init: SDL reads the settings when the device opens
};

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
  const HSTREAM stream = BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr);
  const Clock::time_point connected = Clock::now();
  ASSERT_NE(stream, 0u) << "code " << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ErrorGetCode(), 0u);
  EXPECT_TRUE(BASS_StreamPlay(stream, true, 0));
  ASSERT_TRUE(test::Eventually([&] { return BASS_ChannelGetPosition(stream) > 0; }));
  const Clock::time_point first_sound = Clock::now();
  std::cout << "[ measured ] " << test::CodecName(GetParam()) << ": connected after "
            << Seconds(connected - asked) * 1000 << " ms, first sample to the device after "
            << Seconds(first_sound - asked) * 1000 << " ms\n";
  RecordProperty("first_sample_ms", static_cast<int>(Seconds(first_sound - asked) * 1000));

  // Headers: the status line first, each header as the station sent it.
  const char* headers = BASS_StreamGetTags(stream, engine::kTagsHttp);
  ASSERT_NE(headers, nullptr);
  const std::vector<std::string> entries = HeaderEntries(headers);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "ICY 200 OK");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "icy-name: Sonavire Test Station"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Content-Type: " + station.content_type()), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "icy-metaint: 1024"), entries.end());

  // Listen for a few seconds, watching the titles go by.
  std::this_thread::sleep_for(300ms);
  const Clock::time_point wall_start = Clock::now();
  const double played_start = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream));
  std::set<std::string> titles;
  BASS_GetCPU();  // the reference point for the load figure below
  while (Clock::now() - wall_start < 4500ms) {
    EXPECT_NE(BASS_ChannelIsActive(stream), 0u);
    if (const char* meta = BASS_StreamGetTags(stream, engine::kTagsIcyMeta)) titles.insert(meta);
    std::this_thread::sleep_for(50ms);
  }
  const double played = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream)) - played_start;
  const double wall = Seconds(Clock::now() - wall_start);
  EXPECT_NEAR(played / wall, 1.0, 0.05) << played << " s played in " << wall << " s";
  EXPECT_EQ(BASS_ChannelIsActive(stream), engine::kPlaying);
  // Decoding position: the bytes of stream data taken in, at least what was played.
  const uint64_t decoded = BASS_StreamGetFilePosition(stream, 0);
  EXPECT_NE(decoded, UINT64_MAX);
  EXPECT_GT(decoded, 0u);

  const float cpu = BASS_GetCPU();
  std::cout << "[ measured ] " << test::CodecName(GetParam()) << ": engine CPU while playing " << cpu << " %\n";
  EXPECT_GT(cpu, 0.0f);  // the engine's threads are counted

  for (const char* title : {"StreamTitle='Tone - First';", "StreamTitle='Tone - It's; second';",
                            "StreamTitle='Tone - Caf\xC3\xA9';", "StreamTitle='Tone - Caf\xE9';"}) {
    EXPECT_EQ(titles.count(title), 1u) << title;
  }

  // The spectrum of what is playing peaks at the tone's bin (~-6 dBFS: about 0.5).
  std::array<float, 2048> bands{};
  ASSERT_EQ(BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024), 2048);
  const auto peak = std::max_element(bands.begin(), bands.begin() + 512);
  EXPECT_EQ(peak - bands.begin(), static_cast<long>(std::lround(kTone * 1024 / kRate)));
  EXPECT_GT(*peak, 0.3f);
  EXPECT_LT(*peak, 0.7f);
  EXPECT_TRUE(std::all_of(bands.begin() + 512, bands.end(), [](float v) { return v == 0.0f; }));

  EXPECT_TRUE(BASS_StreamFree(stream));
  EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
  ASSERT_TRUE(BASS_Free());

  // What reached the device: the tone, within 1 %.
  const std::vector<float> heard = SoundFrom(test::ReadFloats(sound_.file));
  ASSERT_GE(heard.size(), static_cast<size_t>(2 * 3 * kRate));
  const double frequency = test::DominantFrequency(heard.data(), 3 * kRate, 2, kRate);
  EXPECT_NEAR(frequency, kTone, kTone * 0.01);
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, Playback,
                         testing::Values(Codec::Mp3, Codec::AacAdts, Codec::OggVorbis, Codec::OggOpus, Codec::Flac),
                         [](const testing::TestParamInfo<Codec>& info) {
                           return std::string(test::CodecName(info.param));
                         });

}  // namespace
}  // namespace sonavire
