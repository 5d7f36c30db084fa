// Whole-document fetches: the reply whatever its status, the size cap, the time limit,
// cancellation, the schemes we refuse, a connection kept alive between fetches, and the
// hops refused: from https back to http, from a public address into a non-public one.

#include "net/http_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "document_server.h"
#include "scripted_server.h"
#include "sound_test_support.h"
#include "tls_test_server.h"

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;
using test::Document;
using test::DocumentServer;
using test::ScriptedConnection;
using test::ScriptedServer;

std::string Text(const FetchReply& reply) { return std::string(reply.body.begin(), reply.body.end()); }

TEST(HttpFetchTest, ReturnsTheBodyTypeAndStatusAndReusesTheConnection) {
  std::atomic<int> connections{0};
  ScriptedServer server([&](ScriptedConnection& connection) {
    ++connections;
    // Keep-alive: answer every request that comes on this connection.
    for (;;) {
      const std::string request = connection.ReadRequest();
      if (request.empty()) return;
      const bool missing = request.find("GET /missing ") != std::string::npos;
      const std::string body = missing ? "gone" : "#EXTM3U\n";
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
  const Failure failure = HttpFetch::StatusFailure(missing);
  EXPECT_EQ(failure.code, ErrorCode::HttpStatus);
  EXPECT_EQ(failure.detail, "The server answered 404 Not Found.");
  EXPECT_FALSE(failure.retry_helps);
  EXPECT_EQ(connections.load(), 1);
}

TEST(HttpFetchTest, RefusesABodyOverTheLimitAndAReplyTooSlow) {
  ScriptedServer server([](ScriptedConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    if (!connection.Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")) return;
    const std::string chunk(4096, 'x');
    while (connection.Send(chunk) && connection.Pause(10ms)) {
    }
  });
  HttpFetch fetch;
  try {
    fetch.Get(server.url("/big.pls"), 16 * 1024, 10s, "The playlist");
    FAIL() << "a body over the limit was taken";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Format);
    EXPECT_STREQ(error.what(), "The playlist is larger than 16 KiB.");
  }
  try {
    fetch.Get(server.url("/big.pls"), 1 << 30, 300ms, "The playlist");
    FAIL() << "an endless body was waited for";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Network);
    EXPECT_TRUE(error.failure().retry_helps);
    EXPECT_STREQ(error.what(), "The playlist did not arrive within 0.3 seconds.");
  }
}

TEST(HttpFetchTest, CancelEndsAFetchUnderWayAtOnce) {
  std::atomic<bool> asked{false};
  ScriptedServer server([&asked](ScriptedConnection& connection) {
    connection.ReadRequest();
    asked = true;
    connection.WaitForPeerClose();  // never answers
  });
  HttpFetch fetch;
  const auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    test::Eventually([&] { return asked.load(); }, 10s);  // the request has reached the server
    fetch.Cancel();
  });
  try {
    fetch.Get(server.url("/key"), 16, 30s, "The key");
    ADD_FAILURE() << "the fetch was not cancelled";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Unknown);
  }
  canceller.join();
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
    EXPECT_EQ(error.code(), ErrorCode::HttpStatus) << error.what();
  }
}

// "127.0.0.1:<port>", as a server is counted public and named in the sentences.
std::string Endpoint(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

std::string Refusal(HttpFetch& fetch, const std::string& url, bool may_reach_private, ErrorCode& code) {
  try {
    const FetchReply reply = fetch.Get(url, 1 << 20, 5s, "The playlist", {}, may_reach_private);
    code = ErrorCode::Ok;
    return "fetched: " + Text(reply);
  } catch (const EngineError& error) {
    code = error.code();
    EXPECT_FALSE(error.failure().retry_helps) << error.what();
    return error.what();
  }
}

// Two loopback servers: "outside" counted as public, as a server on the internet, and
// "inside", which stays the loopback server it is.
TEST(HttpFetchTest, AHopFromAPublicAddressMayNotLeadToAPrivateOne) {
  DocumentServer outside;
  DocumentServer inside;
  outside.Serve("/list", Document{.body = "outside"});
  outside.Serve("/in", Document{.location = inside.url("/secret")});
  outside.Serve("/around", Document{.location = outside.url("/list")});
  inside.Serve("/secret", Document{.body = "inside"});
  inside.Serve("/out", Document{.location = outside.url("/list")});
  inside.Serve("/hop", Document{.location = inside.url("/secret")});
  HttpTimeouts limits;
  limits.reach.counted_public = {Endpoint(outside.port())};
  HttpFetch fetch(limits);
  const std::string in_sentence = "The station at " + Endpoint(outside.port()) +
                                  " redirected to a loopback address (127.0.0.1), which is not followed.";
  const std::string named_sentence =
      "The address " + Endpoint(inside.port()) +
      ", named by a public server, is at a loopback address (127.0.0.1), which is "
      "not followed.";
  struct Case {
    std::string url;
    bool may_reach_private;
    std::string outcome;
    ErrorCode code;
  };
  const Case cases[] = {
      // Whatever its own origin, a public server's redirect stays public.
      {outside.url("/in"), true, in_sentence, ErrorCode::HttpStatus},
      {outside.url("/in"), false, in_sentence, ErrorCode::HttpStatus},
      {outside.url("/around"), false, "fetched: outside", ErrorCode::Ok},
      // A URL a public server named may not lead inside, directly or through a redirect.
      {inside.url("/secret"), false, named_sentence, ErrorCode::IllegalParam},
      {inside.url("/hop"), false, named_sentence, ErrorCode::IllegalParam},
      // A URL from the listener or a file goes anywhere; an inside server's redirect too.
      {inside.url("/secret"), true, "fetched: inside", ErrorCode::Ok},
      {inside.url("/hop"), true, "fetched: inside", ErrorCode::Ok},
      {inside.url("/out"), true, "fetched: outside", ErrorCode::Ok},
      // The connection to the inside server kept alive from the fetch before is judged too.
      {inside.url("/secret"), false, named_sentence, ErrorCode::IllegalParam},
  };
  for (const Case& c : cases) {
    ErrorCode code = ErrorCode::Ok;
    EXPECT_EQ(Refusal(fetch, c.url, c.may_reach_private, code), c.outcome)
        << c.url << " " << c.may_reach_private;
    EXPECT_EQ(code, c.code) << c.url;
  }
  // Nothing was asked of the inside server for a refused hop.
  EXPECT_EQ(inside.request_count("/secret"), 2);

  // The class of the address the answer came from goes to the URLs it names.
  EXPECT_FALSE(fetch.Get(outside.url("/list"), 1024, 5s, "The playlist").names_may_reach_private);
  EXPECT_FALSE(fetch.Get(inside.url("/out"), 1024, 5s, "The playlist").names_may_reach_private);
  EXPECT_TRUE(fetch.Get(inside.url("/secret"), 1024, 5s, "The playlist").names_may_reach_private);
  EXPECT_TRUE(fetch.Get(outside.url("/list"), 1024, 5s, "The playlist", {}, false).ok());
}

// A TLS front on the documents' server: its https URLs lead to the same documents as the
// plain ones.
TEST(HttpFetchTest, AnHttpsChainStaysHttps) {
  DocumentServer documents;
  test::TlsTestServer tls(documents.port());
  const std::string secure = "https://" + Endpoint(tls.port());
  documents.Serve("/down", Document{.location = documents.url("/plain")});
  documents.Serve("/across", Document{.location = secure + "/plain"});
  documents.Serve("/up", Document{.location = secure + "/down"});
  documents.Serve("/plain", Document{.body = "the document"});
  HttpTimeouts limits;
  limits.trusted_certificate_pem = tls.certificate_pem();
  HttpFetch fetch(limits);
  const std::string downgrade = "The station at " + Endpoint(tls.port()) +
                                " redirected from https to plain http (" + Endpoint(documents.port()) +
                                "), which is not followed.";
  struct Case {
    std::string url;
    std::string outcome;
    ErrorCode code;
  };
  const Case cases[] = {
      {secure + "/down", downgrade, ErrorCode::HttpStatus},
      // Once the chain has gone https, a later hop may not go back.
      {documents.url("/up"), downgrade, ErrorCode::HttpStatus},
      {secure + "/across", "fetched: the document", ErrorCode::Ok},
      {documents.url("/across"), "fetched: the document", ErrorCode::Ok},
      {documents.url("/down"), "fetched: the document", ErrorCode::Ok},
  };
  for (const Case& c : cases) {
    ErrorCode code = ErrorCode::Ok;
    EXPECT_EQ(Refusal(fetch, c.url, true, code), c.outcome) << c.url;
    EXPECT_EQ(code, c.code) << c.url;
  }
  // The plain URL was asked for only by the two chains that stayed plain; through TLS,
  // by the two that reached it over https.
  EXPECT_EQ(documents.request_count("/plain"), 3);
}

}  // namespace
}  // namespace sonavire::engine
