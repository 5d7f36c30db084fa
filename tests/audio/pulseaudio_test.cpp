// Real sound through a real PulseAudio server: a private server with a null sink, the
// engine playing the test station into it, and parec recording the sink's monitor.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/facade.h"
#include "sound_test_support.h"
#include "audio/engine.h"
#include "audio/player.h"
#include "owner_queue.h"
#include "private_pulse_server.h"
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
  const std::vector<std::string> private_env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                                "XDG_CONFIG_HOME=" + (home / ".config").string()};

  // The server: no configuration of the machine's, only our sink and our socket.
  Child server({*pulseaudio, "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                std::string("--load=module-null-sink sink_name=") + kSink + " rate=44100",
                "--load=module-native-protocol-unix socket=" + socket_path + " auth-anonymous=1"},
               private_env, "", log);
  ASSERT_TRUE(test::Eventually([&] { return Accepts(socket_path) || !server.Running(); }))
      << "the server did not start:\n" << ReadText(log);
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
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << "code " << BASS_ErrorGetCode() << "\n" << ReadText(log);
  BASS_Start();
  const HSTREAM stream = BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr);
  ASSERT_NE(stream, 0u) << "code " << BASS_ErrorGetCode();
  BASS_StreamPlay(stream, true, 0);
  EXPECT_TRUE(test::Eventually(
      [&] { return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream)) > 3.0; }, 15s));
  EXPECT_EQ(BASS_ChannelIsActive(stream), engine::kPlaying);
  EXPECT_TRUE(BASS_Free());
  EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() <= threads_before; }, 5s)) << test::ThreadNames();

  recorder.Stop();
  const std::vector<float> heard = test::ReadFloats(recording);
  ASSERT_GE(heard.size(), static_cast<size_t>(2 * 2 * kRate)) << "the monitor recorded too little:\n" << ReadText(log);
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
  std::this_thread::sleep_for(3s);
  EXPECT_GT(player.Snapshot().bytes_decoded, decoded + 16'000);  // more than a second of 128 kbit/s
  EXPECT_EQ(player.Snapshot().state, engine::PlayerState::Playing);
  EXPECT_LE(player.Snapshot().frames_played, heard + engine::Output::kBufferFrames);  // at most the callback under way

  ASSERT_TRUE(server.Start()) << server.log();
  const auto restarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(owner.RunUntil([&] { return !player.Snapshot().output_lost; }, 10s)) << server.log();
  const uint64_t heard_at_return = player.Snapshot().frames_played;
  EXPECT_TRUE(owner.RunUntil([&] { return player.Snapshot().frames_played > heard_at_return + 44100; }, 10s));
  std::printf("noticed after %.2f s; back %.2f s after the server\n", noticed_s,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count());
  EXPECT_EQ(player.Snapshot().state, engine::PlayerState::Playing);
}

}  // namespace
}  // namespace sonavire
