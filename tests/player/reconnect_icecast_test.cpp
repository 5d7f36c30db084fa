// A real streaming server (Debian's icecast2 on loopback) whose source stops and comes
// back, as a station's does when its encoder restarts: while the mount has no source the
// server answers 404, and the player, which was playing, keeps reconnecting on its usual
// backoff until the station is back, then plays the new source's audio. A station that
// stays gone is given up on with the words of a gone stream; one that answers 404 at the
// first open fails at once. icecast2 must be installed (scripts/install-deps.sh): without
// it these tests fail. Sound goes to SDL's disk driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "error/failure_detail.h"
#include "icecast_server.h"
#include "icecast_source.h"
#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "sound_test_support.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::PlayerEvent;
using engine::PlayerState;
using Clock = std::chrono::steady_clock;

constexpr const char* kMount = "/tone.mp3";
constexpr int kRate = 44100;

// The spectrum bin where a tone peaks (512 bins over 0 to 22050 Hz).
long BinOf(double hz) { return std::lround(hz / (static_cast<double>(kRate) / 1024)); }
long LoudestBin(const engine::PlayerSnapshot& snapshot) {
  return std::max_element(snapshot.spectrum.begin(), snapshot.spectrum.end()) - snapshot.spectrum.begin();
}

class IcecastReconnect : public testing::Test {
 protected:
  IcecastReconnect() { engine_.Start(); }

  // The server and a source on kMount playing `hz`, live; fails the test when icecast2
  // is missing or will not serve.
  void StartStation(double hz) {
    try {
      server_ = std::make_unique<test::IcecastServer>();
    } catch (const std::exception& error) {
      FAIL() << error.what();
    }
    source_ = std::make_unique<test::IcecastSource>(
        server_->port(),
        test::IcecastSource::Options{
            .mount = kMount, .password = server_->source_password(), .tone = {.tone_hz = hz}});
    source_->Start();
    ASSERT_TRUE(server_->WaitForMount(kMount, true, 10s)) << server_->ErrorLog();
  }

  // The states delivered, a run of Reconnecting events (one per attempt) counted once.
  std::vector<PlayerState> States() const {
    std::vector<PlayerState> states;
    for (const PlayerEvent& event : log_.events)
      if (states.empty() || states.back() != event.state || event.state != PlayerState::Reconnecting)
        states.push_back(event.state);
    return states;
  }
  std::vector<int> Attempts() const {
    std::vector<int> attempts;
    for (const PlayerEvent& event : log_.events)
      if (event.state == PlayerState::Reconnecting) attempts.push_back(event.attempt);
    return attempts;
  }

  test::DiskSound sound_;
  engine::Engine engine_;
  test::OwnerQueue owner_;
  test::EventLog log_;
  std::unique_ptr<test::IcecastServer> server_;
  std::unique_ptr<test::IcecastSource> source_;
};

// The longest run of silent frames between the first sound and the last in what the
// device was given.
size_t LongestSilence(const std::vector<float>& samples) {
  const size_t frames = samples.size() / 2;
  const auto quiet = [&](size_t f) { return samples[2 * f] == 0.0f && samples[2 * f + 1] == 0.0f; };
  size_t first = 0, end = frames;
  while (first < frames && quiet(first)) ++first;
  while (end > first && quiet(end - 1)) --end;
  size_t longest = 0, run = 0;
  for (size_t f = first; f < end; ++f) {
    run = quiet(f) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The source stops for 4 s and starts again with a new tone: Playing, Reconnecting (the
// attempts met by 404), Playing, no Failed; what is heard afterwards is the new source.
TEST_F(IcecastReconnect, ASourceThatRestartsIsRejoinedAndPlaysOn) {
  ASSERT_NO_FATAL_FAILURE(StartStation(440.0));
  auto player = std::make_unique<engine::Player>(engine_, owner_.Poster(), log_.Handler());
  player->Open(server_->url(kMount));
  ASSERT_TRUE(owner_.RunUntil([&] { return player->Snapshot().seconds_heard > 3.0; }, 20s));
  const engine::PlayerSnapshot before = player->Snapshot();
  ASSERT_EQ(before.state, PlayerState::Playing);
  ASSERT_TRUE(before.has_spectrum);
  EXPECT_EQ(LoudestBin(before), BinOf(440.0));

  // The encoder stops; the server drops its listeners and answers 404 for the mount.
  source_->Stop();
  const Clock::time_point stopped = Clock::now();
  Clock::time_point lost{};
  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        if (lost == Clock::time_point{} && log_.Has(PlayerState::Reconnecting)) lost = Clock::now();
        return Clock::now() - stopped >= 4s;  // the station stays away this long
      },
      10s));
  ASSERT_NE(lost, Clock::time_point{}) << "the loss was not noticed within 4 s";
  const int not_found_while_away = server_->AnsweredCount(kMount, 404);
  EXPECT_GE(not_found_while_away, 1) << "no attempt met the empty mount";

  // The encoder comes back with another tone.
  source_->set_tone({.tone_hz = 660.0});
  source_->Start();
  const Clock::time_point restarted = Clock::now();
  ASSERT_TRUE(owner_.RunUntil([&] { return States().size() >= 4 || log_.Has(PlayerState::Failed); }, 60s));
  const Clock::time_point back = Clock::now();
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing,
                                                PlayerState::Reconnecting, PlayerState::Playing}));
  EXPECT_FALSE(log_.Has(PlayerState::Failed));
  const std::vector<int> attempts = Attempts();
  ASSERT_FALSE(attempts.empty());
  for (size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(attempts[i], static_cast<int>(i) + 1);

  // Heard again, and it is the new source: more frames, at the new tone.
  const uint64_t frames_back = player->Snapshot().frames_played;
  engine::PlayerSnapshot after;
  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        after = player->Snapshot();
        return after.frames_played > frames_back + 3 * kRate;
      },
      20s));
  EXPECT_EQ(after.state, PlayerState::Playing);
  ASSERT_TRUE(after.has_spectrum);
  EXPECT_EQ(LoudestBin(after), BinOf(660.0));
  player.reset();

  const double silence_s = static_cast<double>(LongestSilence(test::ReadFloats(sound_.file))) / kRate;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf(
      "source stopped: loss seen after %.2f s; away %.2f s; playing again %.2f s after the restart, "
      "%.2f s after the loss; %zu attempts, %d answered 404 in all; longest silence heard %.2f s\n",
      seconds(lost - stopped), seconds(restarted - stopped), seconds(back - restarted), seconds(back - lost),
      attempts.size(), server_->AnsweredCount(kMount, 404), silence_s);
}

// The source stops for good: with a short window the player gives up, and the failure
// says the stream is gone, with the local time it went.
TEST_F(IcecastReconnect, ASourceThatStaysAwayIsGivenUpOnAsAGoneStream) {
  ASSERT_NO_FATAL_FAILURE(StartStation(440.0));
  auto player = std::make_unique<engine::Player>(
      engine_, owner_.Poster(), log_.Handler(), engine::StreamLimits{},
      engine::ReconnectLimits{.first_backoff = 200ms, .jitter = 0.0, .gone_window = 1500ms});
  player->Open(server_->url(kMount));
  ASSERT_TRUE(owner_.RunUntil([&] { return player->Snapshot().seconds_heard > 1.0; }, 20s));
  const std::string clock_before = engine::LocalClockTime(std::chrono::system_clock::now());
  source_->Stop();
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }, 20s));
  const std::string clock_after = engine::LocalClockTime(std::chrono::system_clock::now());
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing,
                                                PlayerState::Reconnecting, PlayerState::Failed}));
  const PlayerEvent& failed = log_.events.back();
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_EQ(failed.failure->code, engine::ErrorCode::HttpStatus);
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(failed.failure->detail, match,
                       std::regex(R"(The station's stream is gone \(404\) since (\d\d:\d\d:\d\d)\.)")))
      << failed.failure->detail;
  // The loss came between the two looks at the clock (within the same day here).
  EXPECT_GE(match[1].str(), clock_before);
  EXPECT_LE(match[1].str(), clock_after);
  EXPECT_GE(Attempts().size(), 3u);  // at once, after 200 ms, after 400 ms, ... to 1.5 s
  EXPECT_GE(server_->AnsweredCount(kMount, 404), 2);
  EXPECT_EQ(player->Snapshot().state, PlayerState::Failed);
}

// A mount without a source at the first open: the 404 is the answer, at once.
TEST_F(IcecastReconnect, A404AtTheFirstOpenFailsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartStation(440.0));
  auto player = std::make_unique<engine::Player>(engine_, owner_.Poster(), log_.Handler());
  player->Open(server_->url("/nothing-here.mp3"));
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }, 10s));
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Failed}));
  EXPECT_EQ(log_.events.back().failure->code, engine::ErrorCode::HttpStatus);
  EXPECT_EQ(log_.events.back().failure->detail.rfind("The server answered 404", 0), 0u)
      << log_.events.back().failure->detail;
}

}  // namespace
}  // namespace sonavire
