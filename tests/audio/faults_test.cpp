// Stations that misbehave, through the engine's public calls: each fault ends in its
// error code, or plays and ends cleanly, or plays without the metadata it mangles; and
// after every one of them the engine plays a good station.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "audio/facade.h"
#include "scripted_server.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fault;

constexpr int kRate = 44100;
constexpr double kTone = 440.0;

test::StationConfig WithFault(Fault fault) {
  test::StationConfig config;
  config.tone_hz = kTone;
  config.fault = fault;
  return config;
}

// The bin of the spectrum's peak, or -1 when there is no spectrum.
long SpectrumPeak(HSTREAM stream) {
  std::array<float, engine::kFft1024Bands> bands{};
  if (BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024) != 2048) return -1;
  return std::max_element(bands.begin(), bands.end()) - bands.begin();
}

const long kToneBin = std::lround(kTone * 1024 / kRate);

class Faults : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode();
    BASS_Start();
  }
  void TearDown() override { BASS_Free(); }

  // Opens, plays and listens until the played time has gone past `seconds`; the stream
  // is left open. 0 when it did not open or did not get that far.
  HSTREAM PlayFor(const std::string& url, double seconds) {
    const HSTREAM stream = BASS_StreamCreateURL(url.c_str(), 0, engine::kStreamMetadata, nullptr);
    if (stream == 0) {
      ADD_FAILURE() << "no stream: code " << BASS_ErrorGetCode();
      return 0;
    }
    BASS_StreamPlay(stream, true, 0);
    const bool far_enough = test::Eventually([&] {
      return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream)) > seconds;
    });
    EXPECT_TRUE(far_enough) << "played only " << BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream));
    return far_enough ? stream : 0;
  }

  // The engine still plays a good station: the tone, in the spectrum.
  void ExpectGoodStationPlays() {
    SCOPED_TRACE("the good station afterwards");
    const HSTREAM stream = PlayFor(good_.url(), 0.3);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(stream), engine::kPlaying);
    EXPECT_EQ(SpectrumPeak(stream), kToneBin);
    EXPECT_TRUE(BASS_StreamFree(stream));
  }

  test::DiskSound sound_;
  test::TestStation good_{WithFault(Fault::None)};
};

TEST_F(Faults, FailuresEndInTheirCodeWithinTheirTimeAndTheNextStationPlays) {
  struct Case {
    Fault fault;
    uint32_t code;
  };
  const Case cases[] = {
      {Fault::NotFound, engine::Code(engine::ErrorCode::HttpStatus)},       {Fault::ServerError, engine::Code(engine::ErrorCode::HttpStatus)},
      {Fault::RedirectLoop, engine::Code(engine::ErrorCode::HttpStatus)},   {Fault::RedirectToFile, engine::Code(engine::ErrorCode::HttpStatus)},
      {Fault::HtmlPage, engine::Code(engine::ErrorCode::Format)},           {Fault::RandomBytes, engine::Code(engine::ErrorCode::Format)},
      {Fault::Playlist, engine::Code(engine::ErrorCode::Format)},           {Fault::CloseMidHeaders, engine::Code(engine::ErrorCode::Network)},
      // 300 KiB of headers is more than libcurl takes from any server.
      {Fault::HugeHeaders, engine::Code(engine::ErrorCode::Network)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    test::TestStation station(WithFault(c.fault));
    const Clock::time_point asked = Clock::now();
    const HSTREAM stream = BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr);
    EXPECT_EQ(stream, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
    EXPECT_LT(Clock::now() - asked, 10s);  // the first-audio bound
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    EXPECT_FALSE(BASS_StreamPlay(stream, true, 0));
    ExpectGoodStationPlays();
    EXPECT_EQ(BASS_ErrorGetCode(), 0u);
  }
}

TEST_F(Faults, UrlsTheEngineCannotUse) {
  // A port that is bound but not listening refuses connections, and nobody else gets it
  // while the socket lives.
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stream";

  struct Case {
    std::string url;
    uint32_t code;
  };
  const Case cases[] = {
      {refused, engine::Code(engine::ErrorCode::Network)},
      {"ftp://127.0.0.1/stream", engine::Code(engine::ErrorCode::IllegalParam)},
      {"file:///etc/passwd", engine::Code(engine::ErrorCode::IllegalParam)},
      {"not a url", engine::Code(engine::ErrorCode::IllegalParam)},
      {"", engine::Code(engine::ErrorCode::IllegalParam)},
      {"http://", engine::Code(engine::ErrorCode::IllegalParam)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(BASS_StreamCreateURL(c.url.c_str(), 0, engine::kStreamMetadata, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, 0, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::IllegalParam));
  close(blocker);
  ExpectGoodStationPlays();
}

TEST_F(Faults, StationsThatCloseMidStreamPlayTheirAudioAndEnd) {
  for (const Fault fault : {Fault::CloseMidAudio, Fault::CloseMidMetadata, Fault::CloseAfterLengthByte}) {
    SCOPED_TRACE(test::FaultName(fault));
    test::TestStation station(WithFault(fault));
    const HSTREAM stream = PlayFor(station.url(), 0.5);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(SpectrumPeak(stream), kToneBin);
    // About two seconds of audio, then a clean end once it has all been played.
    EXPECT_TRUE(test::Eventually([&] { return BASS_ChannelIsActive(stream) == 0; }, 15s));
    const double played = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream));
    EXPECT_GT(played, 1.0);
    EXPECT_LT(played, 5.0);
    // An ended stream gives no spectrum, but its tags and position stay until it is freed.
    EXPECT_EQ(SpectrumPeak(stream), -1);
    EXPECT_NE(BASS_StreamGetTags(stream, engine::kTagsHttp), nullptr);
    EXPECT_TRUE(BASS_StreamFree(stream));
    ExpectGoodStationPlays();
  }
}

TEST_F(Faults, OddMetadataStillPlays) {
  struct Case {
    Fault fault;
    bool titles;  // tags 5 carry the first title
  };
  const Case cases[] = {
      {Fault::MetaintZero, false},     {Fault::MetaintAbc, false},     {Fault::MetaintNegative, false},
      {Fault::MetaintHuge, false},     {Fault::MetaintMax, false},     {Fault::Redirect, true},
      {Fault::ChunkedTransfer, true},  {Fault::MetaintDuplicated, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    test::TestStation station(WithFault(c.fault));
    const HSTREAM stream = PlayFor(station.url(), 0.5);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(SpectrumPeak(stream), kToneBin);
    EXPECT_NE(BASS_StreamGetTags(stream, engine::kTagsHttp), nullptr);
    const char* meta = BASS_StreamGetTags(stream, engine::kTagsIcyMeta);
    if (c.titles) {
      ASSERT_NE(meta, nullptr);
      EXPECT_STREQ(meta, "StreamTitle='Tone - First';");
    } else {
      EXPECT_EQ(meta, nullptr);
    }
    EXPECT_TRUE(BASS_StreamFree(stream));
  }
  ExpectGoodStationPlays();
}

TEST_F(Faults, MetadataBlockWithoutNulIsKeptWhole) {
  test::TestStation station(WithFault(Fault::LengthByte255NoNul));
  const HSTREAM stream = PlayFor(station.url(), 0.5);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(SpectrumPeak(stream), kToneBin);
  const char* meta = BASS_StreamGetTags(stream, engine::kTagsIcyMeta);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(std::strlen(meta), 4080u);
  EXPECT_TRUE(BASS_StreamFree(stream));
  ExpectGoodStationPlays();
}

}  // namespace
}  // namespace sonavire
