// Stations that misbehave, through the player: each fault ends in its failure's code, or
// plays and ends cleanly, or plays without the metadata it mangles; and after every one
// of them the engine plays a good station.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>

#include "open_outcome.h"
#include "player_fixture.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using engine::ErrorCode;
using engine::PlayerState;
using test::Fault;
using test::SpectrumPeak;

constexpr int kRate = 44100;
constexpr double kTone = 440.0;

test::StationConfig WithFault(Fault fault) {
  test::StationConfig config;
  config.tone_hz = kTone;
  config.fault = fault;
  return config;
}

const long kToneBin = std::lround(kTone * 1024 / kRate);

class Faults : public test::PlayerFixture {
 protected:
  // Opens, plays and listens until the time heard has gone past `seconds`; the stream is
  // left open. False when it did not open or did not get that far.
  bool PlayFor(const std::string& url, double seconds) {
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, url);
    if (test::CodeOf(outcome) != ErrorCode::Ok) {
      ADD_FAILURE() << "did not play: code " << static_cast<int>(test::CodeOf(outcome));
      return false;
    }
    const bool far_enough = owner_.RunUntil([&] { return player_->Snapshot().seconds_heard > seconds; });
    EXPECT_TRUE(far_enough) << "played only " << player_->Snapshot().seconds_heard;
    return far_enough;
  }

  // The engine still plays a good station: the tone, in the spectrum.
  void ExpectGoodStationPlays() {
    SCOPED_TRACE("the good station afterwards");
    ASSERT_TRUE(PlayFor(good_.url(), 0.3));
    const engine::PlayerSnapshot now = player_->Snapshot();
    EXPECT_EQ(now.audio, engine::AudioStatus::Playing);
    EXPECT_EQ(SpectrumPeak(now), kToneBin);
    EXPECT_FALSE(now.failure.has_value());
    player_->Close();
  }

  test::TestStation good_{WithFault(Fault::None)};
};

TEST_F(Faults, FailuresEndInTheirCodeWithinTheirTimeAndTheNextStationPlays) {
  struct Case {
    Fault fault;
    ErrorCode code;
  };
  const Case cases[] = {
      {Fault::NotFound, ErrorCode::HttpStatus},
      {Fault::ServerError, ErrorCode::HttpStatus},
      {Fault::RedirectLoop, ErrorCode::HttpStatus},
      {Fault::RedirectToFile, ErrorCode::HttpStatus},
      {Fault::HtmlPage, ErrorCode::Format},
      {Fault::RandomBytes, ErrorCode::Format},
      {Fault::Playlist, ErrorCode::Format},
      {Fault::CloseMidHeaders, ErrorCode::Network},
      // 300 KiB of headers is more than libcurl takes from any server.
      {Fault::HugeHeaders, ErrorCode::Network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    test::TestStation station(WithFault(c.fault));
    const Clock::time_point asked = Clock::now();
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, station.url());
    EXPECT_EQ(test::CodeOf(outcome), c.code);
    EXPECT_LT(Clock::now() - asked, 10s);  // the first-audio bound
    // A failed open shows its failure, plays nothing, and Play does not revive it.
    player_->Play(true);
    const engine::PlayerSnapshot failed = player_->Snapshot();
    EXPECT_EQ(failed.state, PlayerState::Failed);
    ASSERT_TRUE(failed.failure.has_value());
    EXPECT_EQ(failed.failure->code, c.code);
    EXPECT_FALSE(failed.active());
    EXPECT_FALSE(failed.has_spectrum);
    ExpectGoodStationPlays();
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
    ErrorCode code;
  };
  const Case cases[] = {
      {refused, ErrorCode::Network},
      {"ftp://127.0.0.1/stream", ErrorCode::IllegalParam},
      {"file:///etc/passwd", ErrorCode::IllegalParam},
      {"not a url", ErrorCode::IllegalParam},
      {"", ErrorCode::IllegalParam},
      {"http://", ErrorCode::IllegalParam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(test::CodeOf(test::OpenAndWait(*player_, owner_, log_, c.url)), c.code);
  }
  close(blocker);
  ExpectGoodStationPlays();
}

TEST_F(Faults, StationsThatCloseMidStreamPlayTheirAudioAndEnd) {
  for (const Fault fault : {Fault::CloseMidAudio, Fault::CloseMidMetadata, Fault::CloseAfterLengthByte}) {
    SCOPED_TRACE(test::FaultName(fault));
    test::TestStation station(WithFault(fault));
    ASSERT_TRUE(PlayFor(station.url(), 0.5));
    EXPECT_EQ(SpectrumPeak(player_->Snapshot()), kToneBin);
    // About two seconds of audio, then a clean end once it has all been played.
    EXPECT_TRUE(owner_.RunUntil([&] { return !player_->Snapshot().active(); }, 15s));
    const engine::PlayerSnapshot ended = player_->Snapshot();
    EXPECT_EQ(ended.state, PlayerState::Ended);
    EXPECT_GT(ended.seconds_heard, 1.0);
    EXPECT_LT(ended.seconds_heard, 5.0);
    // An ended stream gives no spectrum, but its headers and position stay until it is closed.
    EXPECT_EQ(SpectrumPeak(ended), -1);
    EXPECT_FALSE(ended.status_line.empty());
    player_->Close();
    ExpectGoodStationPlays();
  }
}

TEST_F(Faults, OddMetadataStillPlays) {
  struct Case {
    Fault fault;
    bool titles;  // the metadata carries the first title
  };
  const Case cases[] = {
      {Fault::MetaintZero, false},    {Fault::MetaintAbc, false},       {Fault::MetaintNegative, false},
      {Fault::MetaintHuge, false},    {Fault::MetaintMax, false},       {Fault::Redirect, true},
      {Fault::ChunkedTransfer, true}, {Fault::MetaintDuplicated, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    test::TestStation station(WithFault(c.fault));
    ASSERT_TRUE(PlayFor(station.url(), 0.5));
    const engine::PlayerSnapshot now = player_->Snapshot();
    EXPECT_EQ(SpectrumPeak(now), kToneBin);
    EXPECT_FALSE(now.status_line.empty());
    if (c.titles) {
      ASSERT_TRUE(now.metadata_text.has_value());
      EXPECT_EQ(*now.metadata_text, "StreamTitle='Tone - First';");
    } else {
      EXPECT_FALSE(now.metadata_text.has_value()) << *now.metadata_text;
    }
    player_->Close();
  }
  ExpectGoodStationPlays();
}

TEST_F(Faults, MetadataBlockWithoutNulIsKeptWhole) {
  test::TestStation station(WithFault(Fault::LengthByte255NoNul));
  ASSERT_TRUE(PlayFor(station.url(), 0.5));
  const engine::PlayerSnapshot now = player_->Snapshot();
  EXPECT_EQ(SpectrumPeak(now), kToneBin);
  ASSERT_TRUE(now.metadata_text.has_value());
  EXPECT_EQ(now.metadata_text->size(), 4080u);
  player_->Close();
  ExpectGoodStationPlays();
}

}  // namespace
}  // namespace sonavire
