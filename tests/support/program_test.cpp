// The standalone test_station program: options, its "listening on" line, and ending.

#include <fcntl.h>
#include <gtest/gtest.h>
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
#include "hls_reader.h"
#include "loopback_client.h"
#include "loopback_fetch.h"
#include "test_station.h"
#include "unique_fd.h"

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the station the
// environment of the test process.
extern char** environ;

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

// test_station running with its stdout on a pipe; killed and reaped if still running.
class StationProcess {
 public:
  // Takes the arguments by value because the program's path is put in front as argv[0] and
  // posix_spawn wants writable char pointers. Throws when the pipe or the program cannot be made,
  // and then no destructor runs.
  explicit StationProcess(std::vector<std::string> arguments) {
    int pipe_ends[2];
    // With O_CLOEXEC both original ends vanish in the child at exec. The copy that dup2 puts on
    // its stdout does not inherit the flag and stays open.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    stdout_ = UniqueFd(pipe_ends[0]);
    // Held only until the constructor returns. A write end left open in this process would keep
    // read from reporting end of file after the program ends.
    UniqueFd write_end(pipe_ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    arguments.insert(arguments.begin(), TEST_STATION_PROGRAM);
    std::vector<char*> argv;
    // These pointers lead into the strings themselves, so the insert above has to come first and
    // `arguments` must stay unchanged until the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Returns an error number directly instead of -1 with errno, hence the comparison with 0
    // below.
    const int spawned = posix_spawn(&pid_, TEST_STATION_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("spawn test_station");
  }
  ~StationProcess() {
    // pid_ is -1 once exit_status has reaped the child. Without this test, kill(-1) would reach
    // every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // The next line it prints (the first, on the first call), waiting at most `timeout`;
  // empty when none came.
  std::string next_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A line left over from an earlier read is returned without touching the pipe. Otherwise each
    // poll lasts at most 100 ms, so the wait can overrun `timeout` by about that much.
    while (printed_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{stdout_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(stdout_.get(), buffer, sizeof buffer);
      // End of file or an error ends the wait early. An unfinished line stays in printed_ and the
      // caller gets an empty string.
      if (count <= 0) break;
      printed_.append(buffer, static_cast<size_t>(count));
    }
    const size_t end = printed_.find('\n');
    if (end == std::string::npos) return {};
    std::string line = printed_.substr(0, end);
    // Removes the newline too, and keeps whatever followed it for the next call. A blank line
    // printed by the program comes back as an empty string, just like a timeout.
    printed_.erase(0, end + 1);
    return line;
  }
  std::string first_line(std::chrono::milliseconds timeout) { return next_line(timeout); }

  // The next lines it prints, up to the first that starts with `last`, that one included.
  std::vector<std::string> lines_until(std::string_view last, std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    while (true) {
      // The timeout counts afresh for each line, not for the whole list. When it runs out, the
      // lines gathered so far are returned, so callers check the count or the last line.
      std::string line = next_line(timeout);
      if (line.empty()) return lines;
      lines.push_back(line);
      if (line.starts_with(last)) return lines;
    }
  }

  // Call it only while the child has not been reaped: after exit_status succeeds pid_ is -1, which
  // kill does not take as a single process.
  void signal(int number) { ::kill(pid_, number); }

  // The exit status once it ends by itself within `timeout`, or -1.
  int exit_status(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // With WNOHANG this returns 0 at once while the child is still running, which keeps the
      // deadline in force.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped and its number may be given to another process, so the destructor
        // must not signal it.
        pid_ = -1;
        // Death by a signal is reported the way shells do it: SIGTERM, number 15, gives 143, so it
        // cannot pass for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(20000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd stdout_;
  std::string printed_;  // read but not yet returned
};

// Returns 0 for a line of another shape, which callers turn into a fatal failure; a function with
// a return value cannot use ASSERT itself. stoi stops at the first non-digit, so "40123/stream"
// after the prefix gives 40123.
uint16_t PortOf(const std::string& listening_line) {
  const std::string prefix = "listening on http://127.0.0.1:";
  EXPECT_TRUE(listening_line.starts_with(prefix)) << listening_line;
  EXPECT_TRUE(listening_line.ends_with("/stream")) << listening_line;
  if (!listening_line.starts_with(prefix)) return 0;
  return static_cast<uint16_t>(std::stoi(listening_line.substr(prefix.size())));
}

TEST(Program, ServesWhatItsOptionsSayAndStopsAfterItsSeconds) {
  // Port 0 lets the system choose a free port, which is why the test has to read it from the
  // printed line.
  StationProcess station({"--port", "0", "--seconds", "2", "--codec", "vorbis", "--http10", "--metaint",
                          "1000", "--titles", "One|Two; it's", "--name", "By Hand", "--header",
                          "X-Extra: yes", "--fast"});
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
  // The first metadata block follows 1000 bytes of audio, so 5000 bytes hold it with room to
  // spare.
  client.read_body(5000, 10s);
  const IcyBody body = SplitIcyBody(client.body(), 1000);
  ASSERT_FALSE(body.blocks.empty());
  EXPECT_EQ(StreamTitleOf(body.blocks[0].payload), "One");
  EXPECT_TRUE(body.audio.starts_with("OggS"));
  // Nothing signals the program here: it has to end by itself after its two seconds, with this
  // client still connected.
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
  // Metadata is not asked for, so the body is audio alone and its size can be turned into seconds.
  dropped.send_request("/stream", false);
  ASSERT_TRUE(dropped.read_to_close(10s));
  EXPECT_TRUE(dropped.reset_by_server());
  // One second at 128 kbit/s is 128000 / 8 = 16000 bytes. An MP3 frame at that rate and 44100 Hz
  // takes at most 418 bytes (144 * 128000 / 44100 = 417.96), so the cut may fall two frames either
  // way.
  EXPECT_NEAR(static_cast<double>(dropped.body().size()), 16000.0, 2 * 418.0);
  const DecodedAudio decoded = DecodeAudio(dropped.body());
  constexpr size_t kFrom = 30870;  // 0.7 s: far enough up that a steady tone would miss
  // The window below ends at frame 30870 + 8192 = 39062, which fits in the 44100 frames of one
  // second; this keeps the pointer arithmetic inside the samples.
  ASSERT_GT(decoded.frames(), kFrom + 8192);
  // The tone climbs 20 Hz a second from 440 Hz, and the middle of the window stands for its
  // average. (30870 + 4096) / 44100 is 0.793 s, so about 455.9 Hz is expected; a steady 440 Hz
  // would miss the 5 Hz tolerance.
  EXPECT_NEAR(DominantFrequency(decoded.samples.data() + kFrom * decoded.channels, 8192, decoded.channels,
                                decoded.sample_rate),
              440.0 + 20.0 * (kFrom + 4096) / 44100.0, 5.0);

  std::unique_ptr<LoopbackClient> unavailable;
  int refusals = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!unavailable && std::chrono::steady_clock::now() < deadline) {
    try {
      // The constructor throws while the port refuses connections, so the client is made on the
      // heap and retried. The refusal lasts 0.3 s and the retries are 20 ms apart, which leaves
      // room for several.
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
  // The first connection accepted after the refusals uses up the single 503.
  EXPECT_TRUE(unavailable->head().starts_with("HTTP/1.0 503 Service Unavailable\r\n"));

  // The one drop and the one 503 are both spent by now. Three seconds of audio reach well past the
  // one-second mark at which the first connection was cut.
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
  // Gives the station time to accept the connection and take the request, so that the signal finds
  // it busy.
  silent.read_for(200ms);
  station.signal(SIGTERM);
  // A plain death by SIGTERM would show as 143; 0 means that the program caught the signal and
  // ended in its own way.
  EXPECT_EQ(station.exit_status(10s), 0);
}

// --hls with encryption, an explicit IV and a failing segment prints the master, each
// variant and the key; what they serve is what the options say.
TEST(Program, ServesHlsAsItsOptionsSay) {
  StationProcess station({"--seconds",
                          "20",
                          "--hls",
                          "ts",
                          "--hls-segment",
                          "0.5",
                          "--hls-window",
                          "4",
                          "--hls-first-sequence",
                          "70",
                          "--hls-aes",
                          "--hls-explicit-iv",
                          "--hls-fail",
                          "72:503:once",
                          "--hls-no-low",
                          "--tone",
                          "500",
                          "--titles",
                          "Hand - Made",
                          "--name",
                          "By Hand HLS"});
  ASSERT_NE(PortOf(station.first_line(10s)), 0);
  // The key line is the last one wanted. Four lines are expected: the master, the video and high
  // variants, and the key.
  const std::vector<std::string> lines = station.lines_until("hls key ", 10s);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("hls master http://127.0.0.1:")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("/master.m3u8"));
  EXPECT_TRUE(lines[1].starts_with("hls variant video http://127.0.0.1:")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("hls variant high http://127.0.0.1:")) << lines[2];
  // Cuts off "hls master ", 11 characters; the key line below loses "hls key ", 8 characters. The
  // variant's URL is whatever follows the last space.
  const std::string master_url = lines[0].substr(11);
  const std::string media_url = lines[2].substr(lines[2].rfind(' ') + 1);
  const std::string key_url = lines[3].substr(8);

  const FetchedResponse master = LoopbackFetchUrl(master_url);
  EXPECT_NE(master.body.find("VALUE=\"By Hand HLS\""), std::string::npos) << master.body;
  const ReadMedia playlist = ReadMediaPlaylist(LoopbackFetchUrl(media_url).body);
  // Four segments starting at sequence 70 are 70 to 73, so index 2 is segment 72, the one told to
  // fail.
  ASSERT_EQ(playlist.segments.size(), 4u);
  EXPECT_EQ(playlist.media_sequence, 70);
  EXPECT_EQ(playlist.segments[1].key.at("METHOD"), "AES-128");
  EXPECT_EQ(playlist.segments[1].key.at("URI"), key_url);
  ASSERT_TRUE(playlist.segments[1].key.contains("IV"));
  // This fetch uses up the "once" of the failure. The fetch for decryption further down asks for
  // the same URL and needs the real body, so the order matters.
  EXPECT_EQ(LoopbackFetchUrl(ResolveUri(media_url, playlist.segments[2].uri)).status, 503);

  const std::string key = LoopbackFetchUrl(key_url).body;
  // An AES-128 key is 16 raw bytes; a longer body would overrun key_block in the copy.
  ASSERT_EQ(key.size(), 16u);
  AesBlock key_block{};
  std::copy(key.begin(), key.end(), key_block.begin());
  // The IV has to come from the same playlist entry as the segment that is decrypted with it.
  const auto iv = ReadHexIv(playlist.segments[2].key.at("IV"));
  ASSERT_TRUE(iv);
  const auto plain = DecryptAes128Cbc(LoopbackFetchUrl(ResolveUri(media_url, playlist.segments[2].uri)).body,
                                      key_block, *iv);
  ASSERT_TRUE(plain);
  const ReadTs ts = ReadTransportStream(*plain);
  EXPECT_TRUE(ts.well_formed);
  ASSERT_EQ(ts.streams.size(), 2u);
  const DecodedAudio audio = DecodeAudio(*plain);
  // Skips the first 4096 frames, where the encoder is still starting up, and measures the tone
  // chosen with --tone.
  EXPECT_NEAR(DominantFrequency(audio.samples.data() + 4096 * audio.channels, 8192, audio.channels,
                                audio.sample_rate),
              500.0, 1.0);
  station.signal(SIGTERM);
  EXPECT_EQ(station.exit_status(10s), 0);
}

// --playlists prints each playlist's URL; each names the ICY stream (or, for the nested and
// relative ones, another of them), and the ICY stream they name plays.
TEST(Program, ServesPlaylistsNamingItsStream) {
  StationProcess station({"--seconds", "20", "--playlists", "--hls", "aac"});
  const std::string listening = station.first_line(10s);
  ASSERT_NE(PortOf(listening), 0);
  // "listening on " is 13 characters; the rest is the stream's URL.
  const std::string stream_url = listening.substr(13);
  std::vector<std::string> urls;
  // Lines about HLS are mixed in and passed over. The line ending in "/hls.m3u" stops the loop,
  // which would otherwise go on until a ten-second wait came back empty.
  for (std::string line; !(line = station.next_line(10s)).empty();) {
    if (line.starts_with("playlist ")) urls.push_back(line.substr(9));
    if (line.ends_with("/hls.m3u")) break;
  }
  ASSERT_EQ(urls.size(), 13u);
  const std::string base = urls.front().substr(0, urls.front().rfind('/'));
  // Each path is paired with text its body must contain. relative.m3u names a bare file, loop.m3u
  // names itself, and for hls.m3u only the end of the master's URL is checked.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/station.pls", stream_url},
      {"/station.m3u", stream_url},
      {"/station-extended.m3u", stream_url},
      {"/station.xspf", stream_url},
      {"/station.asx", stream_url},
      {"/crlf-bom.pls", stream_url},
      {"/nested.pls", base + "/station.m3u"},
      {"/relative.m3u", "station.xspf"},
      {"/dead-first.m3u", stream_url},
      {"/non-http-first.pls", "rtsp://127.0.0.1/stream"},
      {"/loop.m3u", base + "/loop.m3u"},
      {"/text-plain.m3u", stream_url},
      {"/hls.m3u", "/master.m3u8"}};
  for (const auto& [path, named] : expected) {
    const FetchedResponse fetched = LoopbackFetchUrl(base + path);
    EXPECT_EQ(fetched.status, 200) << path;
    EXPECT_NE(fetched.body.find(named), std::string::npos) << path << ":\n" << fetched.body;
  }
  EXPECT_EQ(LoopbackFetchUrl(base + "/station.pls").head.value("Content-Type"), "audio/x-scpls");
  // The three bytes are the UTF-8 byte order mark, which must come before the section name, and
  // the line must end in CRLF.
  EXPECT_TRUE(LoopbackFetchUrl(base + "/crlf-bom.pls").body.starts_with("\xEF\xBB\xBF[playlist]\r\n"));

  LoopbackClient client(PortOf(listening));
  client.send_request();
  ASSERT_TRUE(client.read_head(10s));
  EXPECT_TRUE(client.head().starts_with("ICY 200 OK\r\n"));
}

TEST(Program, RefusesUnknownOptionsAndNames) {
  // The first row spells out its type because the compiler takes the list's element type from it;
  // the braces of the other rows could not supply one. Among the rows are unknown names, missing
  // values, words in place of numbers and negative counts.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--fault", "no-such-fault"},
                                                    {"--codec", "wma"},
                                                    {"--bitrate", "fast"},
                                                    {"--no-such-option"},
                                                    {"--port"},
                                                    {"--drop-after", "soon"},
                                                    {"--drop-count", "-1"},
                                                    {"--answer-503", "-3"},
                                                    {"--hls", "flac"},
                                                    {"--hls-fail", "3:200"},
                                                    {"--hls-fail", "3"},
                                                    {"--hls-title-style", "loud"},
                                                    {"--hls-window", "many"}}) {
    StationProcess station(arguments);
    // Status 2 is the refusal. A program that accepted the options and kept running would give -1
    // here, and the destructor would then kill it.
    EXPECT_EQ(station.exit_status(10s), 2) << arguments.front();
  }
}

}  // namespace
}  // namespace sonavire::test
