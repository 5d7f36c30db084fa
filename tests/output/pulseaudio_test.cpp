// Real sound through a real PulseAudio server: a private server with a null sink, the
// engine playing the test station into it, and parec recording the sink's monitor.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "open_outcome.h"
#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "private_pulse_server.h"
#include "scripted_server.h"
#include "sound_test_support.h"
#include "test_station.h"

// For LeakSanitizer builds: SDL's PulseAudio backend leaves two small libpulse objects
// behind when the audio subsystem quits (libpulse is unloaded by then, so the report
// stops at pa_xmalloc); and when a device is lost and another opened, SDL itself keeps
// three small blocks of the lost one (169 bytes, allocated inside libSDL2). Neither is
// ours to free; nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:libSDL2-2.0.so\n"; }

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using test::Accepts;
using test::Child;
using test::FindOnPath;
using test::ReadText;

constexpr int kRate = 44100;
constexpr double kTone = 440.0;
constexpr const char* kSink = "sonavire_test";

TEST(PulseAudio, TheToneReachesTheSinkMonitor) {
  const auto pulseaudio = FindOnPath("pulseaudio");
  const auto parec = FindOnPath("parec");
  ASSERT_TRUE(pulseaudio && parec) << "this test needs the programs pulseaudio and parec on PATH "
                                      "(Debian packages pulseaudio and pulseaudio-utils; "
                                      "scripts/install-deps.sh installs them)";
  test::TempFolder folder;
  const std::filesystem::path home = folder.path() / "home";
  const std::filesystem::path runtime = folder.path() / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  const std::string socket_path = (runtime / "native").string();
  const std::string log = (folder.path() / "pulseaudio.log").string();
  const std::vector<std::string> private_env = {"HOME=" + home.string(),
                                                "XDG_RUNTIME_DIR=" + runtime.string(),
                                                "XDG_CONFIG_HOME=" + (home / ".config").string()};

  // The server: no configuration of the machine's, only our sink and our socket.
  Child server({*pulseaudio, "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                std::string("--load=module-null-sink sink_name=") + kSink + " rate=44100",
                "--load=module-native-protocol-unix socket=" + socket_path + " auth-anonymous=1"},
               private_env, "", log);
  ASSERT_TRUE(test::Eventually([&] { return Accepts(socket_path) || !server.Running(); }))
      << "the server did not start:\n"
      << ReadText(log);
  ASSERT_TRUE(server.Running()) << "the server exited:\n" << ReadText(log);

  const std::string server_address = "unix:" + socket_path;
  test::ScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
  test::ScopedEnv address("PULSE_SERVER", server_address);
  test::ScopedEnv sink("PULSE_SINK", kSink);
  test::ScopedEnv home_env("HOME", home.string());
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());

  // Record the monitor before the engine starts, so nothing of the tone is missed.
  const std::filesystem::path recording = folder.path() / "monitor.raw";
  Child recorder({*parec, "--server=" + server_address, std::string("--device=") + kSink + ".monitor",
                  "--format=float32le", "--rate=44100", "--channels=2", "--raw"},
                 private_env, recording.string(), log);

  test::StationConfig config;
  config.tone_hz = kTone;
  test::TestStation station(config);
  const int threads_before = test::ThreadCount();
  {
    test::OwnerQueue owner;
    test::EventLog events;
    std::unique_ptr<engine::Engine> output;
    ASSERT_NO_THROW(output = std::make_unique<engine::Engine>()) << ReadText(log);
    output->Start();
    engine::Player player(*output, owner.Poster(), events.Handler());
    const auto outcome = test::OpenAndWait(player, owner, events, station.url(), test::OneStream());
    ASSERT_EQ(test::CodeOf(outcome), engine::ErrorCode::Ok);
    EXPECT_TRUE(owner.RunUntil([&] { return player.Snapshot().seconds_heard > 3.0; }, 15s));
    EXPECT_EQ(player.Snapshot().audio, engine::AudioStatus::Playing);
  }
  EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() <= threads_before; }, 5s))
      << test::ThreadNames();

  recorder.Stop();
  const std::vector<float> heard = test::ReadFloats(recording);
  ASSERT_GE(heard.size(), static_cast<size_t>(2 * 2 * kRate)) << "the monitor recorded too little:\n"
                                                              << ReadText(log);
  EXPECT_NEAR(test::DominantFrequency(heard.data(), heard.size() / 2, 2, kRate), kTone, kTone * 0.01);
  float loudest = 0.0f;
  for (const float sample : heard) loudest = std::max(loudest, std::abs(sample));
  EXPECT_GT(loudest, 0.3f);  // the tone at about -6 dBFS, not a whisper of it
}

// The sound server dies while a station plays and comes back: the player says the output
// is lost within two seconds, the stream goes on being read, and once the server is back
// the device is opened again and the time heard goes on.
TEST(PulseAudio, PlaybackResumesAfterTheServerIsKilledAndRestarted) {
  test::TempFolder folder;
  test::PrivatePulseServer server(folder.path());
  ASSERT_TRUE(server.installed()) << "this test needs pulseaudio on PATH";
  ASSERT_TRUE(server.Running()) << server.log();
  const test::PrivatePulseServer::ClientSettings settings(server);

  test::TestStation station;
  engine::Engine engine;
  engine.Start();
  test::OwnerQueue owner;
  test::EventLog log;
  engine::Player player(engine, owner.Poster(), log.Handler());
  player.Open(station.url());
  ASSERT_TRUE(owner.RunUntil([&] { return player.Snapshot().seconds_heard > 1.0; }, 15s)) << server.log();

  server.Kill();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(owner.RunUntil([&] { return player.Snapshot().output_lost; }, 5s));
  const double noticed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_LT(noticed_s, 2.0);
  // Meanwhile the stream goes on being read, and plays nowhere.
  const uint64_t decoded = player.Snapshot().bytes_decoded;
  const uint64_t heard = player.Snapshot().frames_played;
  EXPECT_TRUE(owner.RunUntil([&] { return player.Snapshot().bytes_decoded > decoded + 16'000; },
                             10s));  // > 1 s of 128 kbit/s
  EXPECT_EQ(player.Snapshot().state, engine::PlayerState::Playing);
  EXPECT_LE(player.Snapshot().frames_played,
            heard + engine::Output::kBufferFrames);  // at most the callback under way

  ASSERT_TRUE(server.Start()) << server.log();
  const auto restarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(owner.RunUntil([&] { return !player.Snapshot().output_lost; }, 10s)) << server.log();
  const uint64_t heard_at_return = player.Snapshot().frames_played;
  EXPECT_TRUE(owner.RunUntil([&] { return player.Snapshot().frames_played > heard_at_return + 44100; }, 10s));
  std::printf("noticed after %.2f s; back %.2f s after the server\n", noticed_s,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count());
  EXPECT_EQ(player.Snapshot().state, engine::PlayerState::Playing);
}

// The power of a tone in the left channel of `frames` interleaved stereo frames (Goertzel).
double TonePower(const float* stereo, size_t frames, double hz) {
  const double coefficient = 2 * std::cos(2 * M_PI * hz / kRate);
  double a = 0, b = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double next = stereo[2 * i] + coefficient * a - b;
    b = a;
    a = next;
  }
  return a * a + b * b - coefficient * a * b;
}

// The device's latency, as the engine models it, checked against a real sound server: a
// station switches from 440 Hz to 880 Hz where its title changes from A to B (the title
// block stands at the first byte of the 880 Hz audio; a 3 s burst puts it seconds ahead of
// its sound). The snapshot's title changes as the switch reaches the null sink's monitor,
// to within the codec's delay (about 25 ms of encoder and decoder padding) and the
// recorder's; with no latency counted it changed some 95 ms early.
TEST(PulseAudio, ATitleChangesAsItsAudioReachesTheSink) {
  using Clock = std::chrono::steady_clock;
  test::TempFolder folder;
  test::PrivatePulseServer server(folder.path());
  ASSERT_TRUE(server.installed() && FindOnPath("parec")) << "this test needs pulseaudio and parec on PATH";
  ASSERT_TRUE(server.Running()) << server.log();
  const test::PrivatePulseServer::ClientSettings settings(server);

  std::vector<uint8_t> tone = test::EncodeTone(test::Codec::Mp3, 440.0, 3.5, kRate, 2, 128);
  if (tone.size() % 2 == 1) tone.push_back(0);  // a stray byte between frames, skipped
  const size_t metaint = tone.size() / 2;       // block 1 names A, block 2 (at the switch) B
  const std::vector<uint8_t> high = test::EncodeTone(test::Codec::Mp3, 880.0, 6.0, kRate, 2, 128);
  tone.insert(tone.end(), high.begin(), high.end());
  test::ScriptedServer station([&](test::ScriptedConnection& c) {
    c.ReadRequest();
    if (!c.Send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: " + std::to_string(metaint) +
                "\r\n\r\n"))
      return;
    const auto start = Clock::now();
    for (size_t sent = 0, block = 1; sent + metaint <= tone.size(); sent += metaint, ++block) {
      for (size_t from = 0; from < metaint; from += 800) {
        const size_t n = std::min<size_t>(800, metaint - from);
        const double due_s = static_cast<double>(sent + from) / 16000.0 - 3.0;  // 128 kbit/s after the burst
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(static_cast<int64_t>(std::max(due_s, 0.0) * 1e6)));
        if (!c.Send(std::string_view(reinterpret_cast<const char*>(tone.data()) + sent + from, n))) return;
      }
      const std::string text = block == 1 ? "StreamTitle='A';" : block == 2 ? "StreamTitle='B';" : "";
      std::string length_and_text(1, static_cast<char>((text.size() + 15) / 16));
      length_and_text += text;
      length_and_text.resize(1 + (text.size() + 15) / 16 * 16, '\0');
      if (!c.Send(length_and_text)) return;
    }
    c.WaitForPeerClose();
  });

  // The monitor, recorded with a short latency; when each stretch of it arrived is noted.
  const std::string recording = (folder.path() / "monitor.raw").string();
  Child recorder(
      {*FindOnPath("parec"), "--server=" + server.address(), std::string("--device=") + kSink + ".monitor",
       "--format=float32le", "--rate=44100", "--channels=2", "--raw", "--latency-msec=5"},
      server.environment(), recording, (folder.path() / "parec.log").string());
  std::vector<std::pair<Clock::time_point, int64_t>> arrived;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop) {
      struct stat status {};
      if (stat(recording.c_str(), &status) == 0) arrived.emplace_back(Clock::now(), status.st_size);
      std::this_thread::sleep_for(1ms);
    }
  });

  Clock::time_point title_changed{};
  {
    engine::Engine engine;
    engine.Start();
    test::OwnerQueue owner;
    test::EventLog log;
    engine::Player player(engine, owner.Poster(), log.Handler());
    player.Open(station.url());
    const auto give_up = Clock::now() + 20s;
    for (engine::PlayerSnapshot now = player.Snapshot(); now.seconds_heard < 4.5 && Clock::now() < give_up;
         now = player.Snapshot()) {
      if (now.title == "B" && title_changed == Clock::time_point{}) title_changed = Clock::now();
      std::this_thread::sleep_for(1ms);
    }
  }
  stop = true;
  watcher.join();
  recorder.Stop();
  ASSERT_NE(title_changed, Clock::time_point{}) << "B never showed";

  // The switch in the recording: the first 512 frames (centred) where 880 Hz dominates.
  const std::vector<float> heard = test::ReadFloats(recording);
  size_t switch_frame = 0;
  for (size_t f = 0; f + 512 < heard.size() / 2; f += 16) {
    const double low = TonePower(heard.data() + 2 * f, 512, 440.0),
                 high_power = TonePower(heard.data() + 2 * f, 512, 880.0);
    if (high_power > 100.0 && high_power > 4 * low) {
      switch_frame = f + 256;
      break;
    }
  }
  ASSERT_GT(switch_frame, 0u) << "the switch is not in the recording";
  const auto reached = std::find_if(arrived.begin(), arrived.end(), [&](const auto& at) {
    return at.second >= static_cast<int64_t>(switch_frame + 1) * 8;
  });
  ASSERT_NE(reached, arrived.end());
  const double late_ms = std::chrono::duration<double, std::milli>(reached->first - title_changed).count();
  std::printf("the switch reached the sink %.1f ms after the title changed\n", late_ms);
  RecordProperty("switch_after_title_ms", static_cast<int>(late_ms));
  EXPECT_GT(late_ms, -60.0);
  EXPECT_LT(late_ms, 90.0);
}

// The longest stretch of silence in `stereo` after its first sound, in ms, and when that
// first sound came (ms into the recording): 10 ms windows, silent where no sample reaches
// 1 % of full scale. `upto_s` seconds after the first sound are looked at.
struct SilenceAfterStart {
  double first_sound_ms = -1;
  double longest_gap_ms = 0;
};
SilenceAfterStart MeasureSilenceAfterStart(const std::vector<float>& stereo, double upto_s) {
  constexpr size_t kWindow = kRate / 100;
  const size_t frames = stereo.size() / 2;
  SilenceAfterStart found;
  size_t first = frames;
  for (size_t f = 0; f < frames; ++f) {
    if (std::abs(stereo[2 * f]) > 0.05f) {
      first = f;
      break;
    }
  }
  if (first == frames) return found;
  found.first_sound_ms = 1000.0 * static_cast<double>(first) / kRate;
  const size_t last = std::min(frames, first + static_cast<size_t>(upto_s * kRate));
  size_t run = 0, longest = 0;
  for (size_t w = first; w + kWindow <= last; w += kWindow) {
    float peak = 0.0f;
    for (size_t f = w; f < w + kWindow; ++f) peak = std::max(peak, std::abs(stereo[2 * f]));
    run = peak < 0.01f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  found.longest_gap_ms = 10.0 * static_cast<double>(longest);
  return found;
}

// A station that sends no burst (a plain real-time server) gives the player no more than
// real time: the first sound must not come before there is enough to keep the device fed,
// so nothing falls silent after it. The sink's monitor is recorded from before the open.
TEST(PulseAudio, ANoBurstStationHasNoGapAfterItsFirstSound) {
  test::TempFolder folder;
  test::PrivatePulseServer server(folder.path());
  ASSERT_TRUE(server.installed() && FindOnPath("parec")) << "this test needs pulseaudio and parec on PATH";
  ASSERT_TRUE(server.Running()) << server.log();
  const test::PrivatePulseServer::ClientSettings settings(server);

  test::StationConfig config;
  config.tone_hz = kTone;
  config.burst_seconds = 0.0;
  test::TestStation station(config);
  const std::string recording = (folder.path() / "monitor.raw").string();
  Child recorder(
      {*FindOnPath("parec"), "--server=" + server.address(), std::string("--device=") + kSink + ".monitor",
       "--format=float32le", "--rate=44100", "--channels=2", "--raw", "--latency-msec=5"},
      server.environment(), recording, (folder.path() / "parec.log").string());
  ASSERT_TRUE(test::Eventually(
      [&] { return std::filesystem::exists(recording) && std::filesystem::file_size(recording) > 0; }, 10s));
  {
    engine::Engine engine;
    engine.Start();
    test::OwnerQueue owner;
    test::EventLog log;
    engine::Player player(engine, owner.Poster(), log.Handler());
    player.Open(station.url());
    ASSERT_TRUE(owner.RunUntil([&] { return player.Snapshot().seconds_heard > 4.0; }, 20s)) << server.log();
    const engine::StartProfile start = player.Snapshot().start;
    ASSERT_TRUE(start.opened && start.first_mix);
    std::printf("first audio to the device %.0f ms after the open\n",
                std::chrono::duration<double, std::milli>(*start.first_mix - *start.opened).count());
  }
  recorder.Stop();
  const SilenceAfterStart silence = MeasureSilenceAfterStart(test::ReadFloats(recording), 3.5);
  ASSERT_GE(silence.first_sound_ms, 0.0) << "nothing was heard";
  std::printf("longest silence after the first sound: %.0f ms\n", silence.longest_gap_ms);
  RecordProperty("silence_after_start_ms", static_cast<int>(silence.longest_gap_ms));
  EXPECT_LE(silence.longest_gap_ms, 50.0);
}

}  // namespace
}  // namespace sonavire
