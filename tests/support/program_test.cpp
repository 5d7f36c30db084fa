// The standalone test_station program: options, its "listening on" line, and ending.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "loopback_client.h"
#include "unique_fd.h"

extern char** environ;

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

// test_station running with its stdout on a pipe; killed and reaped if still running.
class StationProcess {
 public:
  explicit StationProcess(std::vector<std::string> arguments) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    stdout_ = UniqueFd(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    arguments.insert(arguments.begin(), TEST_STATION_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, TEST_STATION_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("spawn test_station");
  }
  ~StationProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // The first line it prints, waiting at most `timeout`.
  std::string first_line(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{stdout_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t count = ::read(stdout_.get(), buffer, sizeof buffer);
      if (count <= 0) break;
      line.append(buffer, static_cast<size_t>(count));
    }
    return line.substr(0, line.find('\n'));
  }

  void signal(int number) { ::kill(pid_, number); }

  // The exit status once it ends by itself within `timeout`, or -1.
  int exit_status(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(20000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd stdout_;
};

uint16_t PortOf(const std::string& listening_line) {
  const std::string prefix = "listening on http://127.0.0.1:";
  EXPECT_TRUE(listening_line.starts_with(prefix)) << listening_line;
  EXPECT_TRUE(listening_line.ends_with("/stream")) << listening_line;
  if (!listening_line.starts_with(prefix)) return 0;
  return static_cast<uint16_t>(std::stoi(listening_line.substr(prefix.size())));
}

TEST(Program, ServesWhatItsOptionsSayAndStopsAfterItsSeconds) {
  StationProcess station({"--port", "0", "--seconds", "2", "--codec", "vorbis", "--http10",
                          "--metaint", "1000", "--titles", "One|Two; it's", "--name", "By Hand",
                          "--header", "X-Extra: yes", "--fast"});
  const uint16_t port = PortOf(station.first_line(10s));
  ASSERT_NE(port, 0);
  LoopbackClient client(port);
  client.send_request();
  ASSERT_TRUE(client.read_head(10s));
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(head.value("Content-Type"), "application/ogg");
  EXPECT_EQ(head.value("icy-name"), "By Hand");
  EXPECT_EQ(head.value("icy-metaint"), "1000");
  EXPECT_EQ(head.value("X-Extra"), "yes");
  client.read_body(5000, 10s);
  const IcyBody body = SplitIcyBody(client.body(), 1000);
  ASSERT_FALSE(body.blocks.empty());
  EXPECT_EQ(StreamTitleOf(body.blocks[0].payload), "One");
  EXPECT_TRUE(body.audio.starts_with("OggS"));
  EXPECT_EQ(station.exit_status(10s), 0);
}

TEST(Program, EndsCleanlyOnSigterm) {
  StationProcess station({"--fault", "never-answers"});
  const uint16_t port = PortOf(station.first_line(10s));
  ASSERT_NE(port, 0);
  LoopbackClient silent(port);  // a connection the station is serving when the signal comes
  silent.send_request();
  silent.read_for(200ms);
  station.signal(SIGTERM);
  EXPECT_EQ(station.exit_status(10s), 0);
}

TEST(Program, RefusesUnknownOptionsAndNames) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--fault", "no-such-fault"}, {"--codec", "wma"},
        {"--bitrate", "fast"}, {"--no-such-option"}, {"--port"}}) {
    StationProcess station(arguments);
    EXPECT_EQ(station.exit_status(10s), 2) << arguments.front();
  }
}

}  // namespace
}  // namespace sonavire::test
