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
#include "test_station.h"

// For LeakSanitizer builds: SDL's PulseAudio backend leaves two small libpulse objects
// behind when the audio subsystem quits (libpulse is unloaded by then, so the report
// stops at pa_xmalloc). Not ours to free; nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace sonavire {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr double kTone = 440.0;
constexpr const char* kSink = "sonavire_test";

// The program's full path from PATH, or nothing.
std::optional<std::string> FindOnPath(const std::string& program) {
  std::istringstream path(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  for (std::string folder; std::getline(path, folder, ':');) {
    const std::string candidate = (std::filesystem::path(folder.empty() ? "." : folder) / program).string();
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A child process that is stopped (and reaped) when this object goes, and killed by
// the system if the test process dies first.
class Child {
 public:
  // argv[0] is the full path. env: extra NAME=value settings. output: file for stdout,
  // or empty for /dev/null. stderr goes to `log`.
  Child(std::vector<std::string> argv, std::vector<std::string> env, const std::string& output,
        const std::string& log) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
      const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) dup2(out, STDOUT_FILENO);
      if (err >= 0) dup2(err, STDERR_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // SIGTERM, then SIGKILL if it has not gone within two seconds.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool Accepts(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

}  // namespace
}  // namespace sonavire
