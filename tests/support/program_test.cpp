// The standalone test_station program: options, its "listening on" line, and ending.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_decoder.h"
#include "loopback_client.h"
#include "test_station.h"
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

// The connection-level options: a reset drop after one second of the rising tone, a
// refusal, one 503, then normal service on the shared timeline.
TEST(Program, TakesTheConnectionFaultOptions) {
  StationProcess station({"--fast", "--drop-after", "1", "--drop-with-reset", "--drop-count", "1",
                          "--refuse-after-drop", "0.3", "--answer-503", "1", "--rising-tone",
                          "--shared-timeline", "--stall-after", "0", "--metaint", "0"});
  const uint16_t port = PortOf(station.first_line(10s));
  ASSERT_NE(port, 0);

  LoopbackClient dropped(port);
  dropped.send_request("/stream", false);
  ASSERT_TRUE(dropped.read_to_close(10s));
  EXPECT_TRUE(dropped.reset_by_server());
  EXPECT_NEAR(static_cast<double>(dropped.body().size()), 16000.0, 2 * 418.0);
  const DecodedAudio decoded = DecodeAudio(dropped.body());
  constexpr size_t kFrom = 30870;  // 0.7 s: far enough up that a steady tone would miss
  ASSERT_GT(decoded.frames(), kFrom + 8192);
  EXPECT_NEAR(DominantFrequency(decoded.samples.data() + kFrom * decoded.channels, 8192,
                                decoded.channels, decoded.sample_rate),
              440.0 + 20.0 * (kFrom + 4096) / 44100.0, 5.0);

  std::unique_ptr<LoopbackClient> unavailable;
  int refusals = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!unavailable && std::chrono::steady_clock::now() < deadline) {
    try {
      unavailable = std::make_unique<LoopbackClient>(port);
    } catch (const std::runtime_error&) {
      ++refusals;
      ::usleep(20000);
    }
  }
  ASSERT_TRUE(unavailable);
  EXPECT_GT(refusals, 0);
  unavailable->send_request();
  ASSERT_TRUE(unavailable->read_to_close(10s));
  EXPECT_TRUE(unavailable->head().starts_with("HTTP/1.0 503 Service Unavailable\r\n"));

  LoopbackClient served(port);
  served.send_request("/stream", false);
  served.read_body(3 * 16000, 10s);
  EXPECT_FALSE(served.closed_by_server());
  EXPECT_GE(served.body().size(), 3u * 16000);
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
        {"--bitrate", "fast"}, {"--no-such-option"}, {"--port"},
        {"--drop-after", "soon"}, {"--drop-count", "-1"}, {"--answer-503", "-3"}}) {
    StationProcess station(arguments);
    EXPECT_EQ(station.exit_status(10s), 2) << arguments.front();
  }
}

}  // namespace
}  // namespace sonavire::test
