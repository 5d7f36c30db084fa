#pragma once
// A private PulseAudio server for the sound tests: a null sink and a socket of its own in
// a temporary folder, no configuration of the machine's; and the child processes the
// tests start (the server, a recorder). Test threads only.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sound_test_support.h"

namespace sonavire::test {

using namespace std::chrono_literals;

// The program's full path from PATH, or nothing.
inline std::optional<std::string> FindOnPath(const std::string& program) {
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

  // SIGKILL at once.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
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
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

inline bool Accepts(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The server, started by the constructor (check Running) and stopped by the destructor;
// Kill ends it as a crash would, Start brings it back on the same socket.
class PrivatePulseServer {
 public:
  static constexpr const char* kSink = "sonavire_test";

  explicit PrivatePulseServer(const std::filesystem::path& folder)
      : home_(folder / "home"), runtime_(folder / "run"), log_((folder / "pulseaudio.log").string()) {
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(runtime_);
    program_ = FindOnPath("pulseaudio");
    if (program_) Start();
  }

  // Whether the program is there at all (Debian package pulseaudio).
  bool installed() const { return program_.has_value(); }
  // Starts the server and waits until its socket accepts; false when it did not come up.
  bool Start() {
    server_.reset();
    server_.emplace(
        std::vector<std::string>{
            *program_, "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n", "--disable-shm=yes",
            "--use-pid-file=no", "--log-target=stderr",
            std::string("--load=module-null-sink sink_name=") + kSink + " rate=44100",
            "--load=module-native-protocol-unix socket=" + socket_path() + " auth-anonymous=1"},
        environment(), "", log_);
    return Eventually([&] { return Accepts(socket_path()) || !server_->Running(); }) && server_->Running();
  }
  // SIGKILL, as a crash: clients find the connection gone.
  void Kill() {
    if (server_) server_->Kill();
  }
  bool Running() { return server_ && server_->Running(); }

  std::string socket_path() const { return (runtime_ / "native").string(); }
  std::string address() const { return "unix:" + socket_path(); }
  std::vector<std::string> environment() const {
    return {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_.string(),
            "XDG_CONFIG_HOME=" + (home_ / ".config").string()};
  }
  std::string log() const { return ReadText(log_); }

  // This process's settings for SDL and libpulse to reach the server, while alive.
  struct ClientSettings {
    explicit ClientSettings(const PrivatePulseServer& server)
        : driver("SDL_AUDIODRIVER", "pulseaudio"),
          address("PULSE_SERVER", server.address()),
          sink("PULSE_SINK", kSink),
          home("HOME", server.home_.string()),
          runtime("XDG_RUNTIME_DIR", server.runtime_.string()) {}
    ScopedEnv driver, address, sink, home, runtime;
  };

 private:
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::string log_;
  std::optional<std::string> program_;
  std::optional<Child> server_;
};

}  // namespace sonavire::test
