/*
 * Starts an Xvfb server and then openbox as child processes, and stops them in reverse order. The
 * constructor makes a temporary folder, and each start step blocks until its child signals
 * readiness: the server through a pipe, the window manager through a file made in that folder. The
 * server must come first, because the display string read from its pipe is handed to the window
 * manager's environment. Child output goes to logs in the same folder, whose text becomes part of
 * the exception when a start fails.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sonavire::x11test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);

// Runs argv[0] from PATH in a child whose output goes to log_path and which is killed when
// this process dies. keep_fd, when not -1, stays open in the child.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log_path, const std::string& display,
            int keep_fd) {
  // Built before the fork, since allocating in the child is not async-signal-safe. The pointers
  // borrow from args, which outlives the exec call.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid > 0) return pid;
  // The child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Covers the parent dying between fork and prctl: the death signal would then never arrive, but
  // getppid already differs.
  if (getppid() != parent) _exit(127);  // the parent is gone already
  const int null_in = open("/dev/null", O_RDONLY);
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (null_in < 0 || log < 0) _exit(127);
  dup2(null_in, 0);
  dup2(log, 1);
  dup2(log, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep_fd) close(fd);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Sets pid to -1 once the child is reaped, so a repeated call does nothing and kill never gets -1,
// which would signal every process it may reach.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int wait = 0; wait < 200; ++wait) {  // up to 2 s, then for good
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TXSession::TXSession(int width, int height) {
  char folder[] = "/tmp/sonavire-x11-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = folder;
  try {
    StartServer(width, height);
    StartWindowManager();
  } catch (...) {
    // The destructor does not run when the constructor throws, so children already started are
    // stopped here.
    Stop(window_manager_);
    Stop(server_);
    throw;
  }
}

TXSession::~TXSession() {
  Stop(window_manager_);
  Stop(server_);
  // rmdir removes only an empty folder, so the files go first.
  for (const char* name : {"/xvfb.log", "/openbox.log", "/openbox.started"}) unlink((folder_ + name).c_str());
  rmdir(folder_.c_str());
}

void TXSession::StartServer(int width, int height) {
  // Xvfb finds a free display number itself and writes it to the pipe once it listens.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten",
                   "tcp", "-noreset"},
                  folder_ + "/xvfb.log", std::string(), pipe_fds[1]);
  // With the parent's write end closed, read returns 0 if the server exits early, instead of
  // waiting out the deadline.
  close(pipe_fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // The number may arrive in pieces, so the newline marks its end: "99\n" becomes ":99".
  while (number.empty() || number.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pipe_fds[0], POLLIN, 0};
    char bytes[16];
    ssize_t got = 0;
    // The time left is recomputed each round, so all rounds share one deadline; read runs only
    // after poll reports something, so it does not block.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        (got = read(pipe_fds[0], bytes, sizeof bytes)) <= 0) {
      close(pipe_fds[0]);
      throw std::runtime_error("Xvfb did not start: " + ReadFile(folder_ + "/xvfb.log"));
    }
    number.append(bytes, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  number.pop_back();
  display_ = ":" + number;
}

void TXSession::StartWindowManager() {
  // openbox runs its start-up command once it manages the screen.
  const std::string mark = folder_ + "/openbox.started";
  window_manager_ = Spawn({"openbox", "--sm-disable", "--startup", "touch " + mark}, folder_ + "/openbox.log",
                          display_, -1);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  struct stat info {};
  while (stat(mark.c_str(), &info) != 0) {
    // WNOHANG lets the loop notice an early exit without blocking.
    if (std::chrono::steady_clock::now() > deadline ||
        waitpid(window_manager_, nullptr, WNOHANG) == window_manager_) {
      window_manager_ = -1;
      throw std::runtime_error("openbox did not start: " + ReadFile(folder_ + "/openbox.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace sonavire::x11test
