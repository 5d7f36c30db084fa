// The HTTP source against real loopback servers through real libcurl: status lines,
// headers, in-stream metadata, redirects, failures, flow control and shutdown.

#include "source/http_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/engine_error.h"
#include "scripted_server.h"
#include "sound_test_support.h"

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::RequestPath;
using test::ScriptedConnection;
using test::ScriptedServer;

// Short limits so failures show quickly; the idle limit stays well above loopback jitter.
constexpr HttpTimeouts kQuick{std::chrono::milliseconds(2000), std::chrono::milliseconds(1500),
                              std::chrono::milliseconds(3000)};

// Upper bound for "it ended" in every test; never a measure of speed.
constexpr auto kEnds = 10s;

// Walks the NUL-ended strings of a header block and stops at the empty string that closes it, so
// "A\0B\0\0" gives A and B. A last piece with no NUL after it is dropped, which shows up in the
// callers as a shorter list.
std::vector<std::string> Strings(const std::string& block) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < block.size() && block[at] != '\0') {
    const size_t end = block.find('\0', at);
    if (end == std::string::npos) break;
    out.push_back(block.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Audio byte i of a test body.
char AudioByte(size_t i) { return static_cast<char>((i * 13 + 5) % 251); }

// An ICY body: `metaint` audio bytes before each block (a length byte of 0 for an empty
// title), then `tail` audio bytes. `audio` receives the audio bytes alone.
std::string IcyBody(size_t metaint, const std::vector<std::string>& titles, size_t tail,
                    std::string* audio = nullptr) {
  // With metaint 16 and the title One, the body is 16 audio bytes, a length byte of 2, then 32
  // bytes of block.
  std::string body;
  // Counts audio bytes across the whole body, not per run. The audio taken out of any interleaving
  // therefore equals IcyBody(0, {}, n) of the same length, which several tests compare against.
  size_t index = 0;
  auto add_audio = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const char b = AudioByte(index++);
      body.push_back(b);
      if (audio) audio->push_back(b);
    }
  };
  for (const std::string& title : titles) {
    add_audio(metaint);
    if (title.empty()) {
      body.push_back('\0');
      continue;
    }
    std::string block = "StreamTitle='" + title + "';";
    // Blocks come in units of 16 bytes, padded with NULs: "StreamTitle='One';" is 18 bytes, (18 +
    // 15) / 16 * 16 makes it 32, and the length byte below becomes 2.
    block.resize((block.size() + 15) / 16 * 16, '\0');
    body.push_back(static_cast<char>(block.size() / 16));
    body += block;
  }
  add_audio(tail);
  return body;
}

// Reads the ring on another thread until it reports the end; aborts it (failing the test)
// when that takes longer than kEnds.
std::string ReadToEnd(ByteRing& ring) {
  // Read blocks while the ring is empty and not finished, so it runs on its own thread and the
  // wait below can have a limit.
  auto reader = std::async(std::launch::async, [&ring] {
    std::string got;
    std::vector<uint8_t> buffer(4096);
    while (const size_t n = ring.Read(buffer))
      got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    return got;
  });
  if (reader.wait_for(kEnds) != std::future_status::ready) {
    ADD_FAILURE() << "the stream did not end";
    // The abort has to come before get(), which waits for the reader: a reader still blocked in
    // Read would otherwise hold the test there.
    ring.Abort();
  }
  return reader.get();
}

// Reads exactly n bytes (fewer when the ring ends first).
std::string ReadBytes(ByteRing& ring, size_t n) {
  // Runs on the calling thread without the kEnds limit of ReadToEnd, so it suits streams known to
  // bring n bytes or to end.
  std::string got;
  std::vector<uint8_t> buffer(4096);
  while (got.size() < n) {
    // Asks for no more than what is left of n, so the bytes after that stay in the ring for the
    // next reader. The title test reads 64 bytes this way and then the rest with ReadToEnd.
    const size_t want = std::min(buffer.size(), n - got.size());
    const size_t r = ring.Read(std::span(buffer).first(want));
    if (r == 0) break;
    got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r));
  }
  return got;
}

// What Start fails with, Failure{Ok, ""} when it succeeds.
Failure StartFailure(HttpSource& source) {
  // Turns the exception into a value, so a test can compare code, detail and retry advice, and a
  // success looks like any other result. Exceptions other than EngineError pass through and fail
  // the test.
  try {
    source.Start();
    return {ErrorCode::Ok, {}};
  } catch (const EngineError& error) {
    if (getenv("SONAVIRE_TEST_VERBOSE")) fprintf(stderr, "Start: %u %s\n", Code(error.code()), error.what());
    return error.failure();
  }
}

// The code Start fails with, 0 when it succeeds.
uint32_t StartCode(HttpSource& source) { return Code(StartFailure(source).code); }

// One complete attempt with a ring and source of its own. The ring is declared first so that it
// outlives the source that writes into it.
uint32_t StartCode(const std::string& url, HttpTimeouts timeouts = kQuick) {
  ByteRing ring(64 * 1024);
  HttpSource source(url, true, ring, timeouts);
  const uint32_t code = StartCode(source);
  // A failed Start must also leave the source ended and the ring finished, or a decoder waiting on
  // the ring would never learn that no audio is coming. All tests that use this overload check it
  // along the way.
  if (code != 0) {
    EXPECT_TRUE(source.Ended());
    EXPECT_TRUE(ring.finished_and_empty());
  }
  return code;
}

// A one-shot latch the server scripts wait on.
class Gate {
 public:
  // Sets the flag under the mutex before notifying, so a waiter cannot test the flag, miss the
  // call and then sleep through it.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns true once the gate is open, and false when the server is shutting down first; the
  // script should then return without sending more.
  bool Wait(ScriptedConnection& connection) {
    std::unique_lock lock(mutex_);
    while (!open_) {
      if (connection.stopping()) return false;
      // Nothing notifies this condition when the connection is stopping, so the wait wakes every
      // 20 ms to look at stopping() again.
      changed_.wait_for(lock, 20ms);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Goes from false to true once and is not reset; a Wait that comes after Open returns at once.
  // Guarded by mutex_.
  bool open_ = false;
};

TEST(HttpSource, AcceptsIcyAndHttpStatusLinesAndDeliversAudioAndTitles) {
  for (const char* status : {"ICY 200 OK", "HTTP/1.0 200 OK", "HTTP/1.1 200 OK"}) {
    SCOPED_TRACE(status);
    std::string audio;
    // Three runs of 16 and a tail of 7 make 55 audio bytes. The empty middle title adds a single
    // zero byte, and the last title is what LatestMetadata must hold at the end.
    const std::string body = IcyBody(16, {"One", "", "Two"}, 7, &audio);
    ScriptedServer server([&](ScriptedConnection& c) {
      c.ReadRequest();
      c.Send(std::string(status) +
             "\r\nicy-name:'Til Dawn Radio\r\nicy-genre: Test\r\nicy-metaint: 16\r\n"
             "Content-Type: audio/mpeg\r\nConnection: close\r\n\r\n" +
             body);
    });
    ByteRing ring(64 * 1024);
    HttpSource source(server.url(), true, ring, kQuick);
    // Before Start there is no answer yet, and the accessors must give empty values.
    EXPECT_TRUE(source.Headers().empty());
    EXPECT_EQ(source.StatusLine(), "");
    ASSERT_EQ(StartCode(source), 0u);
    // The block keeps each line as the server sent it, so icy-name has no space after its colon
    // here.
    EXPECT_EQ(Strings(source.HeaderBlock()),
              (std::vector<std::string>{status, "icy-name:'Til Dawn Radio", "icy-genre: Test",
                                        "icy-metaint: 16", "Content-Type: audio/mpeg", "Connection: close"}));
    EXPECT_EQ(source.StatusLine(), status);
    // The same lines split at the colon, with the blank after it taken off where there was one.
    // The status line is not among the fields, and names keep their case and order.
    EXPECT_EQ(source.Headers(), (std::vector<HeaderField>{{"icy-name", "'Til Dawn Radio"},
                                                          {"icy-genre", "Test"},
                                                          {"icy-metaint", "16"},
                                                          {"Content-Type", "audio/mpeg"},
                                                          {"Connection", "close"}}));
    const std::string block = source.HeaderBlock();
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), std::string(2, '\0'));  // last header's NUL, then ""
    EXPECT_EQ(source.ContentType(), "audio/mpeg");

    EXPECT_EQ(ReadToEnd(ring), audio);
    // Polled instead of checked once, so the test does not depend on whether the ring or the
    // source reports the end first.
    EXPECT_TRUE(Eventually([&] { return source.Ended(); }));
    EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='Two';");
    EXPECT_TRUE(ring.finished_and_empty());
  }
}

// The listeners say where each title and each run of audio stands in the ring, also
// while a small ring holds the transfer back (bytes waiting to go in count).
TEST(HttpSource, ListenersGiveTheRingPositionsOfTitlesAndAudio) {
  // The audio is 4 * 16 + 7 = 71 bytes. It fits the first ring with room to spare, but is more
  // than three times the second, where the transfer must be held back again and again.
  for (const size_t ring_bytes : {size_t{64 * 1024}, size_t{20}}) {
    SCOPED_TRACE(ring_bytes);
    std::string audio;
    const std::string body = IcyBody(16, {"One", "", "Two", "Three"}, 7, &audio);
    ScriptedServer server([&](ScriptedConnection& c) {
      c.ReadRequest();
      c.Send("ICY 200 OK\r\nicy-metaint: 16\r\n\r\n" + body);
    });
    ByteRing ring(ring_bytes);
    HttpSource source(server.url(), true, ring, kQuick);
    std::mutex mutex;
    std::vector<std::pair<std::string, uint64_t>> titles;
    std::string runs;
    bool contiguous = true;
    // Both listeners are in place before Start, so the first run and the first title cannot slip
    // past them.
    source.set_metadata_listener([&](const std::string& text, uint64_t offset) {
      std::lock_guard lock(mutex);
      titles.emplace_back(text, offset);
    });
    source.set_audio_listener([&](std::span<const uint8_t> run, uint64_t offset) {
      std::lock_guard lock(mutex);
      // A run must begin exactly where the earlier ones ended; a gap or an overlap in the offsets
      // turns this false for good.
      contiguous = contiguous && offset == runs.size();
      runs.append(run.begin(), run.end());
    });
    ASSERT_EQ(StartCode(source), 0u);
    EXPECT_EQ(ReadToEnd(ring), audio);
    EXPECT_TRUE(Eventually([&] { return source.Ended(); }));
    // Taken after the source has ended: the listeners lock the same mutex, so holding it while
    // waiting for the transfer would stall them.
    std::lock_guard lock(mutex);
    // An offset counts audio bytes alone. One comes after 16, the empty block at 32 makes no call,
    // Two comes after 48 and Three after 64.
    EXPECT_EQ(titles,
              (std::vector<std::pair<std::string, uint64_t>>{
                  {"StreamTitle='One';", 16}, {"StreamTitle='Two';", 48}, {"StreamTitle='Three';", 64}}));
    EXPECT_EQ(runs, audio);
    EXPECT_TRUE(contiguous);
    EXPECT_EQ(ring.total_written(), audio.size());
  }
}

TEST(HttpSource, AsksForMetadataOnlyWhenWantedAndNamesItself) {
  for (const bool want_metadata : {true, false}) {
    SCOPED_TRACE(want_metadata);
    std::mutex mutex;
    std::string request;
    ScriptedServer server([&](ScriptedConnection& c) {
      const std::string head = c.ReadRequest();
      {
        // The request is stored before the reply goes out, so once Start has succeeded it is there
        // to be read.
        std::lock_guard lock(mutex);
        request = head;
      }
      c.Send("ICY 200 OK\r\n\r\n" + IcyBody(0, {}, 100));
    });
    ByteRing ring(64 * 1024);
    HttpSource source(server.url(), want_metadata, ring, kQuick);
    ASSERT_EQ(StartCode(source), 0u);
    ReadToEnd(ring);
    std::lock_guard lock(mutex);
    EXPECT_EQ(request.find("Icy-MetaData: 1\r\n") != std::string::npos, want_metadata) << request;
    // The leading line break makes sure that the name is matched at the start of a header line.
    EXPECT_NE(request.find("\r\nUser-Agent: Sonavire/"), std::string::npos) << request;
  }
}

TEST(HttpSource, TitleChangesAndAZeroLengthBlockKeepsIt) {
  // The gates keep server and test in step: the next part is sent after the test has checked the
  // title that the part before it left.
  Gate first_seen, kept_checked;
  const std::string head = "ICY 200 OK\r\nicy-metaint: 32\r\n\r\n";
  ScriptedServer server([&](ScriptedConnection& c) {
    c.ReadRequest();
    // One body cut into three parts: title One, then an empty block, then title Two.
    const std::string body = IcyBody(32, {"One", "", "Two"}, 32);
    const size_t first_part = 32 + 1 + 32;  // audio, length byte, "StreamTitle='One';" padded
    // The parts end at 65 and 98 bytes: 32 + 1 + 32, then 32 audio bytes and the zero length byte
    // of the empty block.
    const size_t second_part = first_part + 32 + 1;
    // Stops when the client has gone or the server is shutting down, so the script does not keep
    // the server's destructor waiting.
    if (!c.Send(head + body.substr(0, first_part)) || !first_seen.Wait(c)) return;
    if (!c.Send(body.substr(first_part, second_part - first_part)) || !kept_checked.Wait(c)) return;
    c.Send(body.substr(second_part));
  });
  ByteRing ring(64 * 1024);
  HttpSource source(server.url(), true, ring, kQuick);
  EXPECT_FALSE(source.LatestMetadata());
  ASSERT_EQ(StartCode(source), 0u);
  EXPECT_TRUE(Eventually([&] { return source.LatestMetadata() == "StreamTitle='One';"; }));
  first_seen.Open();
  // Once the audio after the empty block is in, that block has been read.
  EXPECT_EQ(ReadBytes(ring, 64).size(), 64u);
  EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='One';");
  kept_checked.Open();
  // The body holds 4 * 32 = 128 audio bytes; 64 were read above, so 64 are left.
  EXPECT_EQ(ReadToEnd(ring).size(), 64u);
  EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='Two';");
}

TEST(HttpSource, FollowsRedirectsAndKeepsOnlyTheFinalHeaders) {
  // Declared before the redirecting server, whose script asks it for its url, so it is also
  // destroyed after that server.
  ScriptedServer target([](ScriptedConnection& c) {
    c.ReadRequest();
    c.Send("ICY 200 OK\r\nicy-name: Final\r\n\r\n" + IcyBody(0, {}, 50));
  });
  ScriptedServer server([&](ScriptedConnection& c) {
    const std::string path = RequestPath(c.ReadRequest());
    if (path == "/start") {
      // The first hop is a relative target and carries a body of 4 bytes; the second names another
      // server by its full address. Both add an X-Hop header that must not show in the result.
      c.Send("HTTP/1.1 302 Found\r\nLocation: /middle\r\nX-Hop: first\r\nContent-Length: 4\r\n\r\nbody");
    } else if (path == "/middle") {
      c.Send("HTTP/1.1 301 Moved\r\nLocation: " + target.url() +
             "\r\nX-Hop: second\r\nConnection: close\r\n\r\n");
    }
  });
  ByteRing ring(64 * 1024);
  HttpSource source(server.url("/start"), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  EXPECT_EQ(Strings(source.HeaderBlock()), (std::vector<std::string>{"ICY 200 OK", "icy-name: Final"}));
  EXPECT_EQ(source.StatusLine(), "ICY 200 OK");
  EXPECT_EQ(source.Headers(), (std::vector<HeaderField>{{"icy-name", "Final"}}));
  EXPECT_EQ(ReadToEnd(ring), IcyBody(0, {}, 50));  // no byte of a redirect's body
}

TEST(HttpSource, RedirectsBeyondTenOrToOtherSchemesFail) {
  const struct {
    const char* name;
    std::string location;  // empty: back to this server, forever
    uint32_t code;
  } cases[] = {
      {"loop", "", 2},
      {"file", "file:///etc/passwd", 2},
      {"gopher", "gopher://127.0.0.1/", 2},
      {"ftp", "ftp://127.0.0.1/", 2},
  };
  // These redirects end in code 2, which a 404 gets too, and not in 31 as a broken connection
  // does: the server did answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> requests{0};
    ScriptedServer server([&](ScriptedConnection& connection) {
      const std::string path = RequestPath(connection.ReadRequest());
      ++requests;
      // A new path for each answer, /again1 and then /again2, so the loop is stopped by the count
      // of redirects and not by a repeated address.
      const std::string to = c.location.empty() ? "/again" + std::to_string(requests.load()) : c.location;
      connection.Send("HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nConnection: close\r\n\r\n");
    });
    EXPECT_EQ(StartCode(server.url()), c.code);
    // With a forbidden scheme the count shows that the first answer was the last: the target was
    // refused without asking this server again.
    if (c.location.empty())
      EXPECT_EQ(requests, 11);  // the request and ten redirects
    else
      EXPECT_EQ(requests, 1);
  }
}

TEST(HttpSource, StatusOutside2xxFailsAndSaysWhatTheServerAnswered) {
  const struct {
    const char* reply;
    const char* detail;
    bool retry_helps;  // 408, 429 and 5xx may pass; other answers will not
    // Empty when the answer has no Retry-After or gives it as a date; 120 comes back as 120
    // seconds, with no upper limit applied at this level.
    std::optional<std::chrono::seconds> retry_after;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "The server answered 404 Not Found.",
       false, std::nullopt},
      {"HTTP/1.0 500 Internal Server Error\r\n\r\n", "The server answered 500 Internal Server Error.", true,
       std::nullopt},
      {"HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n", "The server answered 403 Forbidden.", false,
       std::nullopt},
      {"ICY 401 Service Unavailable\r\n\r\n", "The server answered 401 Service Unavailable.", false,
       std::nullopt},
      {"ICY 404 Resource Not Found\r\n\r\n", "The server answered 404 Resource Not Found.", false,
       std::nullopt},
      // A redirect without a target.
      {"HTTP/1.1 302 Found\r\nConnection: close\r\n\r\n", "The server answered 302 Found.", false,
       std::nullopt},
      {"HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", "The server answered 304 Not Modified.",
       false, std::nullopt},
      // Status lines without a reason phrase.
      {"HTTP/1.1 404\r\nConnection: close\r\n\r\n", "The server answered 404 Not Found.", false,
       std::nullopt},
      {"HTTP/1.1 503 \r\nConnection: close\r\n\r\n", "The server answered 503 Service Unavailable.", true,
       std::nullopt},
      {"HTTP/1.1 599\r\nConnection: close\r\n\r\n", "The server answered 599.", true, std::nullopt},
      // Asked to come back later: how long is kept when it is a number of seconds.
      {"HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n",
       "The server answered 408 Request Timeout.", true, std::nullopt},
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\nConnection: close\r\n\r\n",
       "The server answered 429 Too Many Requests.", true, std::chrono::seconds(7)},
      {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\nConnection: close\r\n\r\n",
       "The server answered 503 Service Unavailable.", true, std::chrono::seconds(120)},
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n\r\n",
       "The server answered 429 Too Many Requests.", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server([&](ScriptedConnection& connection) {
      connection.ReadRequest();
      connection.Send(c.reply);
    });
    ByteRing ring(1024);
    HttpSource source(server.url(), true, ring, kQuick);
    const Failure failure = StartFailure(source);
    EXPECT_EQ(failure.code, ErrorCode::HttpStatus);
    // The server's own phrase is kept even when it does not fit the number, as with 401 Service
    // Unavailable. A bare number gets its usual phrase, and 599, which has none, stands alone.
    EXPECT_EQ(failure.detail, c.detail);
    EXPECT_EQ(failure.retry_helps, c.retry_helps);
    EXPECT_EQ(failure.retry_after, c.retry_after);
    EXPECT_TRUE(source.Headers().empty());  // a failed answer's headers are not handed out
  }
}

TEST(HttpSource, ErrorPageThatNeverEndsFailsAtItsHeaders) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadRequest();
    if (!c.Send("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n")) return;
    // Sends until the client hangs up, so a source that read the error page to its end would not
    // come back.
    while (c.Send(std::string(1024, 'x'))) {
    }
  });
  // The two limits of 60 s are far too long to be what ends this, so the 2 has to come from the
  // status itself.
  EXPECT_EQ(StartCode(server.url(), HttpTimeouts{2s, 60s, 60s}), 2u);
}

TEST(HttpSource, RepliesThatAreNotHttpFailAsNetworkErrors) {
  const struct {
    const char* reply;
    const char* detail;
  } cases[] = {
      {"", "The server closed the connection without answering."},         // closes at once
      {"SOURCE / ICE/1.0\r\n\r\n", "The server did not answer in HTTP."},  // not a status line
      {"garbage without any line end", "The server did not answer in HTTP."},
      // Closes inside the headers, and before the blank line.
      {"ICY 200 OK\r\nicy-name: cut", "The server closed the connection before its answer was complete."},
      {"HTTP/1.0 200 OK\r\nicy-name: x\r\n",
       "The server closed the connection before its answer was complete."},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", ""},  // closes short of its length
  };
  for (const auto& [reply, detail] : cases) {
    SCOPED_TRACE(reply);
    ScriptedServer server([&](ScriptedConnection& c) {
      c.ReadRequest();
      c.Send(reply);
    });
    ByteRing ring(1024);
    HttpSource source(server.url(), true, ring, kQuick);
    const Failure failure = StartFailure(source);
    // Five of the promised 100 bytes arrive. Start has already succeeded by then, so the early
    // close is an ordinary end of the stream, and the empty detail of this row is not compared.
    if (std::string_view(reply).starts_with("HTTP/1.1 200")) {
      // The headers were fine: the stream starts, then ends early.
      EXPECT_EQ(Code(failure.code), 0u);
      EXPECT_EQ(ReadToEnd(ring), "short");
      EXPECT_TRUE(Eventually([&] { return source.Ended(); }));
    } else {
      EXPECT_EQ(Code(failure.code), 31u);
      EXPECT_EQ(failure.detail, detail);
    }
  }
}

TEST(HttpSource, RefusedConnectionIsANetworkError) {
  // A port that was just free and has no listener.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system pick a free one at bind; getsockname then tells which
  // it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The socket was bound but never listened on, and is closed before the attempt, so a connection
  // to its port is refused.
  close(fd);
  EXPECT_EQ(StartCode("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"), 31u);
  // Names under .invalid are reserved and do not resolve, so this fails at the lookup instead of
  // the connection, with the same code.
  EXPECT_EQ(StartCode("http://no-such-host.invalid/stream"), 31u);
}

TEST(HttpSource, RejectsUrlsThatAreNotWellFormedHttp) {
  const char* urls[] = {
      "",
      "ftp://127.0.0.1/",
      "file:///etc/passwd",
      "gopher://127.0.0.1/",
      "127.0.0.1:8000/stream",
      "http//127.0.0.1/",
      "http://",
      "http://exa mple.org/",
      "javascript:alert(1)",
      "https:",
      "htp://127.0.0.1/",
  };
  // Code 20 tells a bad address from a server's answer (2) and a network failure (31). StartCode
  // also checks that the ring is finished, although no connection was made.
  for (const char* url : urls) EXPECT_EQ(StartCode(url), 20u) << '"' << url << '"';
  // The length is given because of the NUL inside: 17 bytes of address, the NUL and 4 more make
  // 22. Without it the string would end at the NUL and be a well-formed address.
  EXPECT_EQ(StartCode(std::string("http://127.0.0.1/\0tail", 22)), 20u);
}

// An "openssl s_server" on loopback with a fresh self-signed certificate, answering every
// request with a 200 page; killed and reaped by the destructor.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char dir_template[] = "/tmp/sonavire-tls-XXXXXX";
    if (!mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;
    const std::string key = dir_ + "/key.pem", cert = dir_ + "/cert.pem";
    // The key is written without a passphrase (-nodes), so the server below can start without
    // asking for one.
    const std::string make_cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
        " -out " + cert + " -subj /CN=127.0.0.1 -days 1 >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl req failed");
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    // The child becomes the openssl server and writes to the pipe; the parent goes on to read from
    // it the port that the server was given.
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      // Port 0 again leaves the choice to the system, so tests running side by side do not
      // collide.
      execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key",
             key.c_str(), "-www", static_cast<char*>(nullptr));
      // Reached when openssl could not be run. _exit skips the exit handlers and stream buffers
      // copied from the test process, which are the parent's to run and flush.
      _exit(127);
    }
    // With the parent's copy of the write end closed, read returns 0 as soon as the child exits;
    // otherwise a server that failed to start would cost the full wait.
    close(out[1]);
    output_fd_ = out[0];
    // Read the raw descriptor: a FILE buffer could hold the ACCEPT line while poll waits.
    std::string printed;
    char chunk[256];
    pollfd readable{output_fd_, POLLIN, 0};
    // The 10 s apply to each wait for output, not to the loop as a whole. On a timeout or an early
    // exit port_ stays 0, which the test checks.
    while (poll(&readable, 1, 10'000) > 0) {
      const ssize_t got = read(output_fd_, chunk, sizeof chunk);
      if (got <= 0) break;
      printed.append(chunk, size_t(got));
      const size_t at = printed.find("ACCEPT 127.0.0.1:");
      // The line may arrive in pieces, so the port is read once its line end is in: from "43"
      // followed by "211\n" it must become 43211, not 43. The prefix skipped below is 17
      // characters long.
      if (at != std::string::npos && printed.find('\n', at) != std::string::npos) {
        port_ = std::atoi(printed.c_str() + at + 17);
        break;
      }
    }
  }
  ~SelfSignedTlsServer() {
    // pid_ is -1 when no child was made, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, and makes sure it is gone before its certificate folder is removed.
      waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) close(output_fd_);
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int output_fd_ = -1;
  int port_ = 0;
};

TEST(HttpSource, TlsCertificateIsVerified) {
  // The server answers 200 over TLS; only a verified certificate would let the stream open.
  SelfSignedTlsServer server;
  // Checked first, because a server that did not start would also give 31 and look like a refused
  // certificate.
  ASSERT_GT(server.port(), 0) << "openssl s_server did not start";
  EXPECT_EQ(StartCode("https://127.0.0.1:" + std::to_string(server.port()) + "/"), 31u);
}

TEST(HttpSource, ProxyTunnelAnswerIsNotTheServersResponse) {
  // A proxy (taken from the environment, as curl does) that opens the tunnel and then
  // drops it: its "200 Connection established" must not pass for the station's answer.
  ScriptedServer proxy([](ScriptedConnection& c) {
    // The script returns right after its answer, which closes the tunnel before any TLS handshake
    // can take place.
    if (c.ReadRequest().starts_with("CONNECT ")) c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
  });
  const char* saved = getenv("https_proxy");
  // Copied at once: the pointer from getenv may no longer be valid after setenv. The pointer
  // itself is later tested just for null, to tell an unset variable from an empty one.
  const std::string saved_value = saved ? saved : "";
  setenv("https_proxy", proxy.url("").c_str(), 1);
  const uint32_t code = StartCode("https://station.example/stream");
  if (saved)
    setenv("https_proxy", saved_value.c_str(), 1);
  else
    unsetenv("https_proxy");
  // Shows that the proxy was really used; without this check, a failed lookup of the station's
  // name would give the same 31.
  EXPECT_EQ(proxy.connections(), 1);
  EXPECT_EQ(code, 31u);
}

TEST(HttpSource, SchemeIsMatchedWithoutCase) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadRequest();
    c.Send("ICY 200 OK\r\n\r\n");
  });
  // The answer has no audio at all, yet Start succeeds: it depends on the status and headers, not
  // on a first byte of the body.
  EXPECT_EQ(StartCode("HtTp://127.0.0.1:" + std::to_string(server.port()) + "/stream"), 0u);
}

// A server that streams without end (until it stops or the client goes).
void EndlessStream(ScriptedConnection& c) {
  c.ReadRequest();
  if (!c.Send("ICY 200 OK\r\nicy-metaint: 1000\r\n\r\n")) return;
  // One round holds 4 * 1000 audio bytes, one title and three empty blocks. The pattern starts
  // afresh with each round, so audio byte i of the stream is AudioByte(i % 4000).
  const std::string body = IcyBody(1000, {"Endless", "", "", ""}, 0);
  while (c.Send(body)) {
  }
}

TEST(HttpSource, StopWhileHeldBackByAFullRingReturnsPromptly) {
  ScriptedServer server(EndlessStream);
  ByteRing ring(4096);
  HttpSource source(server.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  // A full ring means the transfer has no room left to write into, the state in which Stop must
  // still get through.
  ASSERT_TRUE(Eventually([&] { return ring.FreeSpace() == 0; }));
  // Called on another thread so that the wait for it can have a limit.
  auto stopped = std::async(std::launch::async, [&] { source.Stop(); });
  ASSERT_EQ(stopped.wait_for(kEnds), std::future_status::ready);
  EXPECT_TRUE(source.Ended());
  source.Stop();                             // twice is fine
  EXPECT_EQ(ReadToEnd(ring).size(), 4096u);  // what was in the ring, then the end
}

TEST(HttpSource, FullRingIsNotIdleAndTheTransferResumes) {
  ScriptedServer server(EndlessStream);
  ByteRing ring(4096);
  HttpSource source(server.url(), true, ring, HttpTimeouts{2s, 300ms, 3s});
  ASSERT_EQ(StartCode(source), 0u);
  ASSERT_TRUE(Eventually([&] { return ring.FreeSpace() == 0; }));
  std::this_thread::sleep_for(1s);  // more than three idle limits with nothing read
  EXPECT_FALSE(source.Ended());
  // The transfer picks up again: far more than the ring and curl's buffers hold arrives.
  const std::string got = ReadBytes(ring, 1 << 20);
  EXPECT_EQ(got.size(), 1u << 20);
  // Checking one byte in 997 is enough: a lost byte, or a metadata byte let through, would shift
  // the pattern for what follows it.
  for (size_t i = 0; i < got.size(); i += 997) ASSERT_EQ(got[i], AudioByte(i % 4000)) << "at " << i;
  EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='Endless';");
  EXPECT_FALSE(source.Ended());
}

TEST(HttpSource, ServerThatFallsSilentEndsTheStream) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadRequest();
    // The connection stays open and silent after 100 bytes, so the end must come from the idle
    // limit of 300 ms and not from the server.
    if (c.Send("ICY 200 OK\r\n\r\n" + std::string(100, 'a'))) c.WaitForPeerClose();
  });
  ByteRing ring(4096);
  HttpSource source(server.url(), true, ring, HttpTimeouts{2s, 300ms, 3s});
  ASSERT_EQ(StartCode(source), 0u);
  EXPECT_EQ(ReadToEnd(ring), std::string(100, 'a'));
  EXPECT_TRUE(Eventually([&] { return source.Ended(); }));
}

TEST(HttpSource, ResponseHeadersMustArriveInTime) {
  // Silent after the connect, and headers trickling forever without the blank line.
  const std::function<void(ScriptedConnection&)> scripts[] = {
      [](ScriptedConnection& c) {
        c.ReadRequest();
        c.WaitForPeerClose();
      },
      [](ScriptedConnection& c) {
        c.ReadRequest();
        if (!c.Send("ICY 200 OK\r\n")) return;
        // A line every 50 ms keeps the connection well inside the idle limit of 300 ms, so the 1 s
        // limit has to end it. About 20 short lines fit in that time, far from any limit on header
        // size.
        for (int i = 0; c.Send("x-" + std::to_string(i) + ": y\r\n") && c.Pause(50ms); ++i) {
        }
      },
  };
  for (const auto& script : scripts) {
    ScriptedServer server(script);
    EXPECT_EQ(StartCode(server.url(), HttpTimeouts{2s, 300ms, 1s}), 31u);
  }
}

TEST(HttpSource, ServerClosingInsideAMetadataBlockEndsCleanly) {
  std::string audio;
  const std::string body = IcyBody(20, {"Whole", "Cut short"}, 0, &audio);
  // The body is 20 + 33 + 20 + 33 = 106 bytes, cut at 101. That leaves 27 of the second block's 32
  // bytes: the 24 of its text are all there and just padding is cut off, yet the title must not be
  // taken from an incomplete block.
  const size_t cut = body.size() - 5;  // inside the second block
  ScriptedServer server([&](ScriptedConnection& c) {
    c.ReadRequest();
    c.Send("ICY 200 OK\r\nicy-metaint: 20\r\n\r\n" + body.substr(0, cut));
  });
  ByteRing ring(4096);
  HttpSource source(server.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  EXPECT_EQ(ReadToEnd(ring), audio);
  EXPECT_TRUE(Eventually([&] { return source.Ended(); }));
  EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='Whole';");
}

TEST(HttpSource, UnusableMetaintMeansEveryByteIsAudio) {
  const std::string body = IcyBody(16, {"Looks like metadata"}, 10);
  // No number, zero, a negative one, one too large for 64 bits, and no header at all.
  for (const char* header : {"icy-metaint: abc\r\n", "icy-metaint: 0\r\n", "icy-metaint: -16\r\n",
                             "icy-metaint: 99999999999999999999\r\n", ""}) {
    SCOPED_TRACE(header);
    ScriptedServer server([&](ScriptedConnection& c) {
      c.ReadRequest();
      c.Send(std::string("ICY 200 OK\r\n") + header + "\r\n" + body);
    });
    ByteRing ring(4096);
    HttpSource source(server.url(), true, ring, kQuick);
    ASSERT_EQ(StartCode(source), 0u);
    // All 75 bytes come through as audio: 16, the length byte, the 48 of the block and the tail of
    // 10.
    EXPECT_EQ(ReadToEnd(ring), body);
    EXPECT_FALSE(source.LatestMetadata());
  }
}

TEST(HttpSource, MetaintIsHonouredEvenWhenMetadataWasNotAskedFor) {
  // A server that interleaves anyway: its blocks must not reach the decoder as audio.
  std::string audio;
  const std::string body = IcyBody(16, {"Unasked"}, 10, &audio);
  ScriptedServer server([&](ScriptedConnection& c) {
    c.ReadRequest();
    c.Send("ICY 200 OK\r\nicy-metaint: 16\r\n\r\n" + body);
  });
  ByteRing ring(4096);
  HttpSource source(server.url(), false, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  // Just the 16 + 10 audio bytes: the header alone decides whether blocks are taken out, whatever
  // the request asked for.
  EXPECT_EQ(ReadToEnd(ring), audio);
}

// Distinct header lines of a little over 100 bytes each, added until at_least is reached; the
// result overshoots by less than one line.
std::string PaddingHeaders(size_t at_least) {
  std::string extra;
  for (int i = 0; extra.size() < at_least; ++i)
    extra += "X-Padding-" + std::to_string(i) + ": " + std::string(90, 'p') + "\r\n";
  return extra;
}

TEST(HttpSource, HugeHeadersAreCutTo64KiBAndTheStreamStillPlays) {
  // 200 KiB lies between the two limits: over the 64 KiB kept for the block, under the 300 KiB at
  // which libcurl gives up.
  const std::string extra = PaddingHeaders(200 * 1024);
  ScriptedServer server([&](ScriptedConnection& c) {
    c.ReadRequest();
    // The metaint stands behind the padding, so it is found only if the headers past the cut are
    // still read for their meaning.
    c.Send("ICY 200 OK\r\nicy-name: Big\r\n" + extra + "icy-metaint: 8\r\n\r\n" + IcyBody(8, {"T"}, 8));
  });
  ByteRing ring(4096);
  HttpSource source(server.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  const std::string block = source.HeaderBlock();
  EXPECT_LE(block.size(), 64u * 1024);
  // The lower bound shows that the block was filled close to its limit, not emptied or cut short
  // early when the headers proved too long.
  EXPECT_GT(block.size(), 60u * 1024);
  const std::vector<std::string> strings = Strings(block);
  ASSERT_GE(strings.size(), 2u);
  EXPECT_EQ(strings[0], "ICY 200 OK");
  EXPECT_EQ(strings[1], "icy-name: Big");
  EXPECT_EQ(block.substr(block.size() - 2), std::string(2, '\0'));
  // icy-metaint came after the cut, and is still honoured.
  EXPECT_EQ(ReadToEnd(ring), IcyBody(0, {}, 16));
  EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='T';");
}

TEST(HttpSource, HeadersBeyondWhatCurlAcceptsFailAsANetworkError) {
  // libcurl refuses response headers of more than 300 KiB in all.
  const std::string extra = PaddingHeaders(320 * 1024);
  ScriptedServer server([&](ScriptedConnection& c) {
    c.ReadRequest();
    c.Send("ICY 200 OK\r\n" + extra + "\r\n" + IcyBody(0, {}, 8));
  });
  EXPECT_EQ(StartCode(server.url()), 31u);
}

TEST(HttpSource, AbortedRingEndsTheTransfer) {
  ScriptedServer server(EndlessStream);
  ByteRing ring(4096);
  HttpSource source(server.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  ASSERT_TRUE(Eventually([&] { return ring.FreeSpace() == 0; }));
  // Aborted while the transfer is held back by the full ring. The source must notice this by
  // itself, since Stop is not called.
  ring.Abort();
  EXPECT_TRUE(Eventually([&] { return source.Ended(); }));
}

TEST(HttpSource, StopBeforeStartAndStartTwice) {
  ByteRing ring(1024);
  {
    HttpSource never_started("http://127.0.0.1:1/", true, ring, kQuick);
    // Stopping a source that was never started must return, and does not count as an end of the
    // stream. Its destructor then runs in the same state, and the ring goes on to the next source.
    never_started.Stop();
    EXPECT_FALSE(never_started.Ended());
  }
  ScriptedServer server(EndlessStream);
  HttpSource source(server.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  // The second Start is refused with a code of its own and must leave the running transfer alone,
  // as the next line checks.
  EXPECT_EQ(StartCode(source), 37u);
  EXPECT_FALSE(source.Ended());
}

}  // namespace
}  // namespace sonavire::engine
