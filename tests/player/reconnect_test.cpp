// A stream that played and was lost, met by the player: it connects again, with the
// attempt numbers in its events and snapshot, and plays on through the same decoder and
// device; it gives up after ten failed attempts, at once where a retry cannot help, and
// after its window for a station that answers as gone.
// The stations are scripted servers, connection by connection; the backoff is shortened.
// Sound goes to SDL's disk driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "scripted_server.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::PlayerEvent;
using engine::PlayerState;

constexpr double kBytesPerSecond = 128'000 / 8;

// Ten seconds of a 440 Hz tone as 128 kbit/s MP3.
const std::vector<uint8_t>& Tone() {
  static const std::vector<uint8_t> tone = test::EncodeTone(test::Codec::Mp3, 440.0, 10.0, 44100, 2, 128);
  return tone;
}

// Answers with an ICY head naming the station, then `seconds` of the tone from `from_seconds`
// on: the first half second at once, the rest in real time. False once the client left.
bool ServeTone(test::ScriptedConnection& c, const std::string& name, double seconds,
               double from_seconds = 0) {
  c.ReadRequest();
  if (!c.Send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: " + name + "\r\n\r\n")) return false;
  const std::vector<uint8_t>& tone = Tone();
  const auto at = [&](double s) { return std::min(tone.size(), static_cast<size_t>(s * kBytesPerSecond)); };
  const std::string_view all(reinterpret_cast<const char*>(tone.data()), tone.size());
  if (!c.Send(all.substr(at(from_seconds), at(from_seconds + 0.5) - at(from_seconds)))) return false;
  for (double s = from_seconds + 0.5; s < from_seconds + seconds; s += 0.1) {
    if (!c.Pause(100ms) || !c.Send(all.substr(at(s), at(s + 0.1) - at(s)))) return false;
  }
  return true;
}

// A script whose first connection plays `first_seconds` of the tone and closes, and whose
// later connections (numbered from 1) run `later`.
test::ScriptedServer::Script PlaysThen(double first_seconds,
                                       std::function<void(test::ScriptedConnection&, int)> later) {
  auto served = std::make_shared<std::atomic<int>>(0);
  return [=](test::ScriptedConnection& c) {
    const int n = (*served)++;
    if (n == 0)
      ServeTone(c, "Station", first_seconds);
    else
      later(c, n);
  };
}

// A later connection that answers with a status line and nothing else.
std::function<void(test::ScriptedConnection&, int)> Answers(std::string status_line) {
  return [status_line](test::ScriptedConnection& c, int) {
    c.ReadRequest();
    c.Send(status_line + "\r\n\r\n");
  };
}

class Reconnect : public testing::Test {
 protected:
  Reconnect() { engine_.Start(); }

  // A player on the engine with a short backoff (0, 100, 200, 400 ms, ...), no jitter.
  std::unique_ptr<engine::Player> MakePlayer(engine::StreamLimits limits = {}) {
    return std::make_unique<engine::Player>(engine_, owner_.Poster(), log_.Handler(), limits,
                                            engine::ReconnectLimits{.first_backoff = 100ms, .jitter = 0.0});
  }

  std::vector<PlayerState> States() const {
    std::vector<PlayerState> states;
    for (const PlayerEvent& event : log_.events) states.push_back(event.state);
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
};

TEST_F(Reconnect, ALostStreamConnectsAgainAndPlaysOnWithTheNewHeaders) {
  std::atomic<int> served{0};
  test::ScriptedServer server([&](test::ScriptedConnection& c) {
    if (served++ == 0) {
      ServeTone(c, "First", 2.0);  // then the connection closes
    } else {
      ServeTone(c, "Second", 8.0, 2.0);
    }
  });
  auto player = MakePlayer();
  player->Open(server.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Reconnecting); }, 15s));
  // While it reconnects the window still shows the station, and what is buffered plays.
  engine::PlayerSnapshot reconnecting = player->Snapshot();
  if (reconnecting.state == PlayerState::Reconnecting) {
    EXPECT_TRUE(reconnecting.active());
    EXPECT_EQ(reconnecting.reconnect_attempt, 1);
    EXPECT_EQ(reconnecting.reconnect_attempts, 10);
    ASSERT_FALSE(reconnecting.headers.empty());
  }
  const uint64_t frames_at_loss = reconnecting.frames_played;
  ASSERT_TRUE(owner_.RunUntil([&] { return States().size() >= 4; }, 15s));
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing,
                                                PlayerState::Reconnecting, PlayerState::Playing}));
  EXPECT_EQ(Attempts(), std::vector<int>{1});
  EXPECT_EQ(server.connections(), 2);

  // The new connection's headers replace the old; the same device plays on, past the join.
  engine::PlayerSnapshot after;
  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        after = player->Snapshot();
        return after.frames_played > frames_at_loss + 44100 * 2;
      },
      15s));
  EXPECT_EQ(after.state, PlayerState::Playing);
  ASSERT_EQ(after.headers.size(), 2u);
  EXPECT_EQ(after.headers[1].name, "icy-name");
  EXPECT_EQ(after.headers[1].value, "Second");
  ASSERT_TRUE(after.has_spectrum);
  const auto loudest = std::max_element(after.spectrum.begin(), after.spectrum.end());
  EXPECT_EQ(loudest - after.spectrum.begin(), std::lround(440.0 / (44100.0 / 1024)));
}

TEST_F(Reconnect, AttemptsCountUpUntilTheServerAnswersAgain) {
  // After the drop, three connections are closed before any answer; the fifth plays.
  test::ScriptedServer server(PlaysThen(1.5, [](test::ScriptedConnection& c, int n) {
    if (n <= 3)
      c.ReadRequest();  // and close without a word
    else
      ServeTone(c, "Station", 6.0, 1.5);
  }));
  auto player = MakePlayer();
  player->Open(server.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return States().size() >= 7; }, 20s));
  EXPECT_EQ(Attempts(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(States().back(), PlayerState::Playing);
  EXPECT_EQ(server.connections(), 5);
  EXPECT_EQ(player->Snapshot().reconnect_attempt, 0);
}

TEST_F(Reconnect, TenFailedAttemptsGiveUpWithTheLastDetail) {
  test::ScriptedServer server(PlaysThen(1.0, Answers("HTTP/1.0 502 Bad Gateway")));
  // 0.1 + 0.2 + 0.4 + ... would take minutes: every wait is short here.
  auto player = std::make_unique<engine::Player>(
      engine_, owner_.Poster(), log_.Handler(), engine::StreamLimits{},
      engine::ReconnectLimits{.first_backoff = 10ms, .longest_backoff = 40ms, .jitter = 0.0});
  player->Open(server.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }, 20s));
  EXPECT_EQ(Attempts(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  const PlayerEvent& failed = log_.events.back();
  EXPECT_EQ(failed.state, PlayerState::Failed);
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_EQ(failed.failure->code, engine::ErrorCode::HttpStatus);
  EXPECT_EQ(failed.failure->detail, "The server answered 502 Bad Gateway.");
  EXPECT_EQ(server.connections(), 11);
  // The window goes idle: nothing of the station is shown any more.
  const engine::PlayerSnapshot snapshot = player->Snapshot();
  EXPECT_EQ(snapshot.state, PlayerState::Failed);
  EXPECT_FALSE(snapshot.active());
  EXPECT_TRUE(snapshot.headers.empty());
  EXPECT_EQ(snapshot.failure, failed.failure);
}

// A station that played and then answers as gone (its source restarting) is tried again
// until the gone window closes, and the give-up says so; other refusals end at once.
TEST_F(Reconnect, AGoneStreamIsRetriedForItsWindowAndOtherRefusalsAreNot) {
  const struct {
    const char* status_line;
    bool retried;
    const char* detail;  // of the give-up; for a gone stream, up to its time
  } cases[] = {
      {"HTTP/1.0 404 File Not Found", true, "The station's stream is gone (404) since "},
      {"HTTP/1.1 410 Gone", true, "The station's stream is gone (410) since "},
      {"HTTP/1.0 403 Forbidden", false, "The server answered 403 Forbidden."},
      {"HTTP/1.0 401 Unauthorized", false, "The server answered 401 Unauthorized."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    log_.events.clear();
    test::ScriptedServer server(PlaysThen(1.0, Answers(c.status_line)));
    auto player = std::make_unique<engine::Player>(
        engine_, owner_.Poster(), log_.Handler(), engine::StreamLimits{},
        engine::ReconnectLimits{.first_backoff = 100ms, .jitter = 0.0, .gone_window = 700ms});
    player->Open(server.url());
    ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }, 15s));
    const std::string detail = log_.events.back().failure->detail;
    EXPECT_EQ(detail.substr(0, std::string(c.detail).size()), c.detail) << detail;
    EXPECT_EQ(log_.events.back().failure->code, engine::ErrorCode::HttpStatus);
    if (c.retried) {
      // At once, then after 100, 200 and the 400 ms cut to the window's end.
      EXPECT_EQ(Attempts(), (std::vector<int>{1, 2, 3, 4}));
      EXPECT_EQ(server.connections(), 5);
    } else {
      EXPECT_EQ(Attempts(), std::vector<int>{1});
      // Nothing more comes: no attempt follows. Only letting time go by can show it; 300 ms
      // is past the 100 ms the first retry would come after.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(server.connections(), 2);
    }
  }
}

TEST_F(Reconnect, AStallWithTheSocketOpenIsLostAndRejoined) {
  std::atomic<int> served{0};
  std::atomic<bool> stalled_client_left{false};
  test::ScriptedServer server([&](test::ScriptedConnection& c) {
    if (served++ == 0) {
      if (ServeTone(c, "Station", 1.5)) c.WaitForPeerClose();  // quiet, the socket open
      stalled_client_left = true;
    } else {
      ServeTone(c, "Station", 6.0, 1.5);
    }
  });
  engine::StreamLimits limits;
  limits.stall = 1s;
  auto player = MakePlayer(limits);
  player->Open(server.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return States().size() >= 4; }, 15s));
  EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing,
                                                PlayerState::Reconnecting, PlayerState::Playing}));
  EXPECT_TRUE(test::Eventually([&] { return stalled_client_left.load(); }));
}

TEST_F(Reconnect, AStationUnreachableAtTheOpenIsNotRetried) {
  for (const char* status_line : {"HTTP/1.0 503 Service Unavailable", "HTTP/1.0 404 File Not Found"}) {
    SCOPED_TRACE(status_line);
    log_.events.clear();
    test::ScriptedServer server([&](test::ScriptedConnection& c) {
      c.ReadRequest();
      c.Send(std::string(status_line) + "\r\n\r\n");
    });
    auto player = MakePlayer();
    player->Open(server.url());
    ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Failed); }, 10s));
    EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Failed}));
    EXPECT_EQ(log_.events.back().failure->detail.rfind("The server answered ", 0), 0u);
    std::this_thread::sleep_for(300ms);  // no second connection comes: only time going by can show it
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(Reconnect, ACloseWhileReconnectingStopsIt) {
  // Later connections are closed at once: it keeps reconnecting.
  test::ScriptedServer dropping(PlaysThen(1.0, [](test::ScriptedConnection& c, int) { c.ReadRequest(); }));
  auto player = std::make_unique<engine::Player>(
      engine_, owner_.Poster(), log_.Handler(), engine::StreamLimits{},
      engine::ReconnectLimits{.first_backoff = 200ms, .longest_backoff = 200ms, .jitter = 0.0});
  player->Open(dropping.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return Attempts().size() >= 2; }, 15s));
  player->Close();
  const int connections = dropping.connections();
  EXPECT_EQ(player->Snapshot().state, PlayerState::Idle);
  log_.events.clear();
  EXPECT_FALSE(owner_.RunUntil([&] { return !log_.events.empty(); }, 700ms));
  EXPECT_LE(dropping.connections(), connections + 1);  // at most the attempt under way
}

// The longest run of silent frames (both channels exactly 0) in what the device was given,
// between the first sound and the last (the device goes on playing silence once the
// player is gone); and where those came.
struct Silence {
  size_t first_sound = 0;
  size_t end_of_sound = 0;  // one past the last frame with sound
  size_t longest = 0;
  size_t longest_from = 0;
};
Silence LongestSilence(const std::vector<float>& samples) {
  Silence silence;
  const auto quiet_at = [&](size_t f) { return samples[2 * f] == 0.0f && samples[2 * f + 1] == 0.0f; };
  const size_t frames = samples.size() / 2;
  while (silence.first_sound < frames && quiet_at(silence.first_sound)) ++silence.first_sound;
  silence.end_of_sound = frames;
  while (silence.end_of_sound > silence.first_sound && quiet_at(silence.end_of_sound - 1))
    --silence.end_of_sound;
  size_t run = 0;
  for (size_t f = silence.first_sound; f < silence.end_of_sound; ++f) {
    const bool quiet = samples[2 * f] == 0.0f && samples[2 * f + 1] == 0.0f;
    run = quiet ? run + 1 : 0;
    if (run > silence.longest) {
      silence.longest = run;
      silence.longest_from = f + 1 - run;
    }
  }
  return silence;
}

// A station that drops after 3 s of audio and refuses connections for 4 s, through the
// real backoff (attempts at once, then after 1, 2 and 4 s): the sound comes back, and
// the longest silence is under the backoff waited plus a second.
TEST_F(Reconnect, DropThenRefusedForFourSecondsThenServedAgain) {
  test::StationConfig config;
  config.drop_after_seconds = 3.0;
  config.refuse_after_drop_seconds = 4.0;
  test::TestStation station(config);
  auto player = std::make_unique<engine::Player>(engine_, owner_.Poster(), log_.Handler());
  const auto opened = std::chrono::steady_clock::now();
  player->Open(station.url());
  std::chrono::steady_clock::time_point lost, back;
  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        if (lost == std::chrono::steady_clock::time_point{} && log_.Has(PlayerState::Reconnecting))
          lost = std::chrono::steady_clock::now();
        return States().size() >= 4 && States().back() == PlayerState::Playing;
      },
      30s));
  back = std::chrono::steady_clock::now();
  const std::vector<int> attempts = Attempts();
  ASSERT_GE(attempts.size(), 2u);
  EXPECT_EQ(attempts.front(), 1);
  EXPECT_EQ(attempts.back(), static_cast<int>(attempts.size()));
  // Play on a little, so the output after the rejoin is on the disk.
  ASSERT_TRUE(owner_.RunUntil([&] { return player->Snapshot().seconds_heard > 8.0; }, 20s));
  const auto ended = std::chrono::steady_clock::now();
  player.reset();

  const Silence silence = LongestSilence(test::ReadFloats(sound_.file));
  const double longest_s = static_cast<double>(silence.longest) / 44100;
  // The waits before the attempt that played: 1, 2, 4 s for attempts 2 to 4 (±15 %).
  double waited_s = 0;
  for (int attempt = 2, wait_ms = 1000; attempt <= attempts.back(); ++attempt, wait_ms *= 2)
    waited_s += wait_ms / 1000.0;
  std::printf("drop to rejoin: %.2f s (%zu attempts); longest silence %.2f s; run %.1f s\n",
              std::chrono::duration<double>(back - lost).count(), attempts.size(), longest_s,
              std::chrono::duration<double>(ended - opened).count());
  EXPECT_GT(silence.longest, 0u);  // the refusal outlasts the buffer: it is heard
  EXPECT_LT(longest_s, waited_s * 1.15 + 1.0);
}

// Each codec's decoder goes on across a join it did not see coming: the new connection
// starts the stream afresh (new frames, or a new Ogg or FLAC stream with its headers),
// and the same decoder and device play it on.
TEST_F(Reconnect, EveryCodecDecodesOnAcrossAJoin) {
  for (const test::Codec codec : {test::Codec::Mp3, test::Codec::AacAdts, test::Codec::OggVorbis,
                                  test::Codec::OggOpus, test::Codec::Flac}) {
    test::StationConfig config;
    config.codec = codec;
    config.drop_after_seconds = 3.0;
    config.drop_count = 1;
    test::TestStation station(config);
    SCOPED_TRACE(station.content_type());
    log_.events.clear();
    auto player = std::make_unique<engine::Player>(engine_, owner_.Poster(), log_.Handler());
    player->Open(station.url());
    ASSERT_TRUE(owner_.RunUntil([&] { return States().size() >= 4; }, 20s));
    EXPECT_EQ(States(), (std::vector<PlayerState>{PlayerState::Connecting, PlayerState::Playing,
                                                  PlayerState::Reconnecting, PlayerState::Playing}));
    // Heard well past what the first connection brought, at the station's tone.
    engine::PlayerSnapshot later;
    ASSERT_TRUE(owner_.RunUntil(
        [&] {
          later = player->Snapshot();
          return later.seconds_heard > 5.0;
        },
        20s));
    EXPECT_EQ(later.state, PlayerState::Playing);
    ASSERT_TRUE(later.has_spectrum);
    const auto loudest = std::max_element(later.spectrum.begin(), later.spectrum.end());
    EXPECT_NEAR(static_cast<double>(loudest - later.spectrum.begin()), 440.0 / (44100.0 / 1024), 1.0);
  }
}

// A station whose every connection begins with the last 4 s of its broadcast, and whose
// pitch rises with broadcast time, drops once and refuses for a second: the rejoined
// connection repeats what had come, the repeat is dropped, and the device gets one
// unbroken stream: no silence over 50 ms, no jump in pitch (a repeat would fall back, a
// gap would leap ahead).
TEST_F(Reconnect, ARejoinThatRepeatsTheBurstIsHeardAsOneStream) {
  test::StationConfig config;
  config.shared_timeline = true;
  config.burst_seconds = 4.0;
  config.rising_tone = true;
  config.tone_hz = 300.0;
  config.drop_after_seconds = 7.0;  // 4 s of burst, then 3 s in real time
  // Attempt 1 refused; attempt 2 comes after 1 s less its jitter (at least 0.85 s), when
  // the station listens again, and plays.
  config.refuse_after_drop_seconds = 0.7;
  // The broadcast has been on for longer than its burst, as a real station's has: the
  // first listener, too, begins 4 s in the past, not ahead of the clock.
  config.on_air_seconds = 4.5;
  test::TestStation station(config);
  auto player = std::make_unique<engine::Player>(engine_, owner_.Poster(), log_.Handler());
  player->Open(station.url());
  ASSERT_TRUE(
      owner_.RunUntil([&] { return States().size() >= 4 && States().back() == PlayerState::Playing; }, 30s));
  engine::PlayerSnapshot joined;
  ASSERT_TRUE(owner_.RunUntil(
      [&] {
        joined = player->Snapshot();
        return joined.seconds_heard > 9.0;
      },
      20s));
  player.reset();

  const double skipped_s = static_cast<double>(joined.rejoin_skipped_bytes) / kBytesPerSecond;
  std::printf("rejoin after %zu attempts: %llu bytes (%.2f s) repeated and dropped\n", Attempts().size(),
              static_cast<unsigned long long>(joined.rejoin_skipped_bytes), skipped_s);
  EXPECT_GT(skipped_s, 1.0);  // the burst went back before the drop
  EXPECT_LT(skipped_s, 4.0);

  const std::vector<float> samples = test::ReadFloats(sound_.file);
  const Silence silence = LongestSilence(samples);
  EXPECT_LT(static_cast<double>(silence.longest) / 44100, 0.050)
      << "at " << static_cast<double>(silence.longest_from) / 44100 << " s of the output";
  // The pitch of each 93 ms, every 46 ms, from the first sound: it rises by 20 Hz a
  // second, so neighbours differ by about 1 Hz.
  constexpr size_t kWindow = 4096, kHop = 2048;
  double previous = 0;
  double largest_step = 0;
  size_t windows = 0;
  for (size_t f = silence.first_sound + kWindow; f + kWindow <= silence.end_of_sound; f += kHop) {
    const double hz = test::DominantFrequency(samples.data() + 2 * f, kWindow, 2, 44100);
    if (previous > 0) largest_step = std::max(largest_step, std::abs(hz - previous));
    previous = hz;
    ++windows;
  }
  std::printf("pitch followed over %zu windows; largest step %.1f Hz\n", windows, largest_step);
  EXPECT_GT(windows, 150u);
  EXPECT_LT(largest_step, 10.0);  // a repeat of even half a second would step back 10 Hz
}

}  // namespace
}  // namespace sonavire
