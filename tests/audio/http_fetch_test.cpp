// Whole-document fetches: the reply whatever its status, the size cap, the time limit,
// cancellation, the schemes we refuse, and a connection kept alive between fetches.

#include "audio/http_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "scripted_server.h"

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;
using test::ScriptedConnection;
using test::ScriptedServer;

std::string Text(const FetchReply& reply) { return std::string(reply.body.begin(), reply.body.end()); }

TEST(HttpFetchTest, ReturnsTheBodyTypeAndStatusAndReusesTheConnection) {
  std::atomic<int> connections{0};
  ScriptedServer server([&](ScriptedConnection& connection) {
    // Counted once on entry, before the loop over requests, so the final count of 1 holds only if
    // both fetches used the same connection.
    ++connections;
    // Keep-alive: answer every request that comes on this connection.
    for (;;) {
      const std::string request = connection.ReadRequest();
      if (request.empty()) return;
      const bool missing = request.find("GET /missing ") != std::string::npos;
      const std::string body = missing ? "gone" : "#EXTM3U\n";
      // Content-Length (8 for the playlist, 4 for "gone") tells the client where the body ends
      // without a close, which reusing the connection needs.
      if (!connection.Send(std::string(missing ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                           "Content-Type: audio/x-mpegurl\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body))
        return;
    }
  });
  HttpFetch fetch;
  const FetchReply first = fetch.Get(server.url("/list.m3u"), 1 << 20, 5s, "The playlist");
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.content_type, "audio/x-mpegurl");
  EXPECT_EQ(first.url, server.url("/list.m3u"));
  EXPECT_EQ(Text(first), "#EXTM3U\n");

  const FetchReply missing = fetch.Get(server.url("/missing"), 1 << 20, 5s, "The playlist");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(Text(missing), "gone");
  // Get returns a 404 as an ordinary reply, body included; it becomes a Failure only when the
  // caller passes that reply to StatusFailure.
  const Failure failure = HttpFetch::StatusFailure(missing);
  EXPECT_EQ(failure.code, ErrorCode::HttpStatus);
  EXPECT_EQ(failure.detail, "The server answered 404 Not Found.");
  EXPECT_FALSE(failure.retry_helps);
  EXPECT_EQ(connections.load(), 1);
}

TEST(HttpFetchTest, RefusesABodyOverTheLimitAndAReplyTooSlow) {
  ScriptedServer server([](ScriptedConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    // No Content-Length is sent, so the client cannot refuse by an announced size and has to count
    // the bytes as they arrive.
    if (!connection.Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")) return;
    const std::string chunk(4096, 'x');
    while (connection.Send(chunk) && connection.Pause(10ms)) {
    }
  });
  HttpFetch fetch;
  try {
    // Four chunks of 4096 bytes fill the 16 KiB exactly and the fifth exceeds it, after some 40
    // ms, so the 10 s limit plays no part.
    fetch.Get(server.url("/big.pls"), 16 * 1024, 10s, "The playlist");
    FAIL() << "a body over the limit was taken";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Format);
    EXPECT_STREQ(error.what(), "The playlist is larger than 16 KiB.");
  }
  try {
    // Here the time limit must act first: at 4096 bytes per 10 ms about 120 KiB arrive in 300 ms,
    // far below the 1 GiB cap.
    fetch.Get(server.url("/big.pls"), 1 << 30, 300ms, "The playlist");
    FAIL() << "an endless body was waited for";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Network);
    EXPECT_TRUE(error.failure().retry_helps);
    // The last argument of Get opens the message, and 300 ms is shown as 0.3 seconds.
    EXPECT_STREQ(error.what(), "The playlist did not arrive within 0.3 seconds.");
  }
}

TEST(HttpFetchTest, CancelEndsAFetchUnderWayAtOnce) {
  ScriptedServer server([](ScriptedConnection& connection) {
    connection.ReadRequest();
    connection.WaitForPeerClose();  // never answers
  });
  HttpFetch fetch;
  const auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    fetch.Cancel();
  });
  try {
    fetch.Get(server.url("/key"), 16, 30s, "The key");
    // ADD_FAILURE lets the test go on to join(); FAIL would return here, and destroying a thread
    // that is still joinable terminates the program.
    ADD_FAILURE() << "the fetch was not cancelled";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Unknown);
  }
  canceller.join();
  // Well under the 30 s limit given to Get, so the fetch must have been ended by Cancel and not by
  // its own time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HttpFetchTest, RefusesSchemesWeDoNotOpenAndRedirectsToThem) {
  ScriptedServer server([](ScriptedConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    connection.Send("HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n");
  });
  HttpFetch fetch;
  for (const char* url : {"file:///etc/passwd", "rtsp://127.0.0.1/x", "not a url"}) {
    try {
      fetch.Get(url, 1024, 5s, "The playlist");
      ADD_FAILURE() << url << " was fetched";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.code(), ErrorCode::IllegalParam) << url;
    }
  }
  try {
    fetch.Get(server.url("/list.pls"), 1024, 5s, "The playlist");
    ADD_FAILURE() << "the redirect to a file was followed";
  } catch (const EngineError& error) {
    // The URL passed in was acceptable, so a refused redirect target is reported as HttpStatus,
    // not as the IllegalParam that a caller's own bad URL gets.
    EXPECT_EQ(error.code(), ErrorCode::HttpStatus) << error.what();
  }
}

}  // namespace
}  // namespace sonavire::engine
