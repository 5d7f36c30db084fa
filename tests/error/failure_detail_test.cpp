// The sentence every failure carries for the listener, through the real path a station
// takes: the HTTP source (libcurl) against the loopback station and the TLS test server,
// then the decoder on what arrived. Exact where the words are ours; a shape where they
// hold libcurl's or OpenSSL's own wording.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "decode/decoder.h"
#include "error/engine_error.h"
#include "error/failure_detail.h"
#include "lib/curl/curl_failure.h"
#include "source/http_source.h"
#include "tape/byte_ring.h"
#include "test_station.h"
#include "tls_test_server.h"

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::StationConfig;
using test::TestStation;
using test::TlsTestServer;

// Short limits, so that a case that has to wait ends within seconds. The second is the wait for
// audio: the case that sets it to 1s reads "for 1 second".
constexpr HttpTimeouts kQuick{2000ms, 1500ms, 3000ms};

// What opening url ends in, as a station opens: the source's headers, then the decoder
// on the bytes that came. Failure{Ok, ""} when audio decodes.
Failure OpenFailure(const std::string& url, HttpTimeouts timeouts = kQuick) {
  // Declared first and so destroyed last, after the source that fills it and the decoder that
  // reads it.
  ByteRing ring(256 * 1024);
  HttpSource source(url, true, ring, timeouts);
  try {
    // The content type comes with the headers, so Start must be done before the decoder is made.
    // An EngineError from any of these steps ends in the same catch.
    source.Start();
    Decoder decoder(ring, source.ContentType(), 44100);
    decoder.Open();
    // Ok here makes a case that plays by mistake fail its comparison instead of passing unnoticed.
    return {ErrorCode::Ok, {}};
  } catch (const EngineError& error) {
    return error.failure();
  }
}

// A loopback port that was free a moment ago and has no listener.
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0 from the initializer, which asks the system to choose a free port;
  // getsockname then reads back which one it was.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Closed without a call to listen, so a connection to the port is refused rather than left
  // waiting.
  close(fd);
  return ntohs(address.sin_port);
}

StationConfig Station(Fault fault) {
  StationConfig config;
  config.fault = fault;
  config.paced = false;
  return config;
}

// Servers a case needs, alive while it runs.
struct Servers {
  std::unique_ptr<TestStation> station;
  // Started with the station's port; declared after the station, so it is destroyed before it.
  std::unique_ptr<TlsTestServer> tls;
};

struct Case {
  const char* name;
  // Starts what the case needs and gives the URL to open.
  std::function<std::string(Servers&)> url;
  ErrorCode code;
  // The exact sentence (with {port} standing for the station's port), or, when it
  // starts with '^', a pattern for wording that is libcurl's or OpenSSL's.
  std::string detail;
  // Cases about waiting set their own, with the competing limit at 30s so that it cannot run out
  // first.
  HttpTimeouts timeouts = kQuick;
};

std::function<std::string(Servers&)> AtStation(Fault fault) {
  // fault is copied, because the function runs after AtStation has returned. The station starts
  // only when its case is opened, not when the table is built, and belongs to the caller's
  // Servers, so it outlives this call and is still up when the URL is opened.
  return [fault](Servers& servers) {
    servers.station = std::make_unique<TestStation>(Station(fault));
    return servers.station->url();
  };
}

TEST(FailureDetail, EachFailureSaysWhatHappenedInOnePlainSentence) {
  // Captured by reference and filled in when the case's url function runs, after the table with
  // its {port} sentence is already built. The sentence is therefore completed only at the
  // comparison.
  uint16_t refused_port = 0;
  const Case cases[] = {
      {"refused",
       [&](Servers&) {
         refused_port = ClosedPort();
         return "http://127.0.0.1:" + std::to_string(refused_port) + "/stream";
       },
       ErrorCode::Network, "Connection refused by 127.0.0.1:{port}."},
      {"404", AtStation(Fault::NotFound), ErrorCode::HttpStatus, "The server answered 404 Not Found."},
      {"500", AtStation(Fault::ServerError), ErrorCode::HttpStatus,
       "The server answered 500 Internal Server Error."},
      {"self-signed certificate",
       [](Servers& servers) {
         servers.station = std::make_unique<TestStation>(Station(Fault::None));
         servers.tls = std::make_unique<TlsTestServer>(servers.station->port());
         return servers.tls->url();
       },
       ErrorCode::Network, R"(^The server's certificate is not trusted \([^()]*self.signed[^()]*\)\.$)"},
      {"html page", AtStation(Fault::HtmlPage), ErrorCode::Format,
       "The server sent text/html, which is not audio."},
      {"playlist", AtStation(Fault::Playlist), ErrorCode::Format,
       "The server sent a playlist (audio/x-scpls) instead of the stream itself."},
      {"random bytes", AtStation(Fault::RandomBytes), ErrorCode::Format,
       R"(^The stream could not be decoded as audio( \([a-z0-9]+\))?\.$)"},
      {"no audio in time", AtStation(Fault::NeverAnswers), ErrorCode::Network,
       "No audio arrived for 1 second.", HttpTimeouts{2s, 1s, 30s}},
      {"headers not complete in time", AtStation(Fault::OneBytePerSecond), ErrorCode::Network,
       "The server did not send a complete answer within 2 seconds.", HttpTimeouts{2s, 30s, 2s}},
      {"closed inside the headers", AtStation(Fault::CloseMidHeaders), ErrorCode::Network,
       "The server closed the connection before its answer was complete."},
      {"header line of 10 MB", AtStation(Fault::HugeHeaderLine), ErrorCode::Network,
       "The server sent a header line that is too long."},
      {"300 KiB of headers", AtStation(Fault::HugeHeaders), ErrorCode::Network,
       "The server sent more header data than can be read."},
      {"dns", [](Servers&) { return std::string("http://no-such-station.invalid/stream"); },
       ErrorCode::Network, "The host name no-such-station.invalid could not be found."},
      {"redirect loop", AtStation(Fault::RedirectLoop), ErrorCode::HttpStatus,
       "The server redirected more than 10 times."},
      {"redirect to file", AtStation(Fault::RedirectToFile), ErrorCode::HttpStatus,
       "The server redirected to a file: address, which is not followed."},
      {"redirect to gopher", AtStation(Fault::RedirectToGopher), ErrorCode::HttpStatus,
       "The server redirected to a gopher: address, which is not followed."},
      {"ftp url", [](Servers&) { return std::string("ftp://127.0.0.1/stream"); }, ErrorCode::IllegalParam,
       "The address uses the ftp scheme; only http and https addresses can be played."},
      {"no scheme", [](Servers&) { return std::string("127.0.0.1:8000/stream"); }, ErrorCode::IllegalParam,
       "The address does not start with http:// or https://."},
      {"no host", [](Servers&) { return std::string("http://"); }, ErrorCode::IllegalParam,
       "The address is not a valid http address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Servers servers;
    const std::string url = c.url(servers);
    const Failure failure = OpenFailure(url, c.timeouts);
    EXPECT_EQ(Code(failure.code), Code(c.code));
    // regex_match takes the whole sentence or nothing, so extra words at either end fail too. None
    // of the exact sentences starts with ^, so the mark is free for this use.
    if (c.detail.starts_with('^')) {
      EXPECT_TRUE(std::regex_match(failure.detail, std::regex(c.detail))) << failure.detail;
    } else {
      std::string expected = c.detail;
      if (const size_t at = expected.find("{port}"); at != std::string::npos)
        expected.replace(at, 6, std::to_string(refused_port));
      EXPECT_EQ(failure.detail, expected);
    }
    if (servers.tls) {
      // The TLS server was given this station's port, so a connection here would mean that a
      // request was passed on in spite of the refused certificate.
      EXPECT_EQ(servers.station->connections(), 0);  // the refused handshake went no further
    }
  }
}

TEST(FailureDetail, StatusLinesGiveTheirOwnReasonOrTheStandardOne) {
  const struct {
    int status;
    // The words after the number are used when they are fit to show; if there are none, or only
    // blanks as after 503, the standard reason steps in. 599 has no standard reason, so the number
    // stands alone. "Go away." brings its own full stop and gets no second one. Status 0 goes with
    // a line that holds no status.
    std::string line;
    const char* sentence;
  } cases[] = {
      {404, "HTTP/1.0 404 Not Found", "The server answered 404 Not Found."},
      {404, "ICY 404 Resource Not Found", "The server answered 404 Resource Not Found."},
      {404, "HTTP/1.1 404", "The server answered 404 Not Found."},
      {503, "HTTP/1.1 503  \t", "The server answered 503 Service Unavailable."},
      {599, "HTTP/1.1 599", "The server answered 599."},
      {403, "HTTP/1.1 403 Go away.", "The server answered 403 Go away."},
      // A reason not fit to show (control bytes, Latin-1, endless) gives way to the standard one.
      {500, "HTTP/1.1 500 Bad\x01thing", "The server answered 500 Internal Server Error."},
      {500, "HTTP/1.1 500 Erreur du serveur \xE9", "The server answered 500 Internal Server Error."},
      {502, "HTTP/1.1 502 " + std::string(5000, 'x'), "The server answered 502 Bad Gateway."},
      {0, "SOURCE / ICE/1.0", "The server did not answer with a valid status."},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusSentence(c.status, c.line), c.sentence) << c.line;
}

TEST(FailureDetail, DurationsAreWrittenOut) {
  EXPECT_EQ(DurationWords(10s), "10 seconds");
  EXPECT_EQ(DurationWords(1s), "1 second");
  // A fraction loses its trailing zeros, 1500 ms giving 1.5, but keeps its leading ones: 2001 ms
  // is 2.001, not 2.1. Only exactly one second is singular.
  EXPECT_EQ(DurationWords(1500ms), "1.5 seconds");
  EXPECT_EQ(DurationWords(250ms), "0.25 seconds");
  EXPECT_EQ(DurationWords(2001ms), "2.001 seconds");
  EXPECT_EQ(DurationWords(0ms), "0 seconds");
}

// A gone stream names its status and the local time it was lost, on a clock of 24 hours
// with seconds, in the zone the listener's clock is set to.
TEST(FailureDetail, AGoneStreamSaysSinceWhenOnTheLocalClock) {
  EXPECT_EQ(StreamGoneSentence(404, "14:03:27"), "The station's stream is gone (404) since 14:03:27.");
  EXPECT_EQ(StreamGoneSentence(503, "00:00:00"), "The station's stream is gone (503) since 00:00:00.");
  const char* zone = std::getenv("TZ");
  // Copied, because setenv may make the pointer from getenv invalid. The pointer is still tested
  // for null at the end, to tell an unset TZ from an empty one.
  const std::string saved = zone ? zone : "";
  // 2027-01-05 14:03:27.900 UTC; the fraction is dropped, not rounded.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1799157807)) + 900ms;
  // A POSIX zone counts hours west of UTC as positive, so -5:30 lies east: 14:03:27 + 5:30 =
  // 19:33:27, and 10 lies west: 14:03:27 - 10:00 = 04:03:27. The names in angle brackets do not
  // enter the sum.
  for (const auto& [tz, shown] : {std::pair{"UTC0", "14:03:27"}, std::pair{"<+0530>-5:30", "19:33:27"},
                                  std::pair{"<-10>10", "04:03:27"}}) {
    setenv("TZ", tz, 1);
    // The C library may keep using the zone it read before until tzset reads TZ again.
    tzset();
    EXPECT_EQ(LocalClockTime(when), shown) << tz;
  }
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Without this, tests run later in the same process could still see the last zone of the loop.
  tzset();
}

TEST(FailureDetail, SchemesAreFoundAndHostPortIsNotOne) {
  const struct {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"FTP://host/x", "ftp"},
      {"file:///etc/passwd", "file"},
      {"javascript:alert(1)", "javascript"},
      {"localhost:8000/stream", ""},
      {"127.0.0.1:8000/", ""},
      {"//host/x", ""},
      {"", ""},
      {"svn+ssh://h/", "svn+ssh"},
      {"no scheme here", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
}

TEST(FailureDetail, ContentTypesThatAreNotAudioAreNamed) {
  // The type is cut at the semicolon, trimmed and put in lower case. A known format wins over the
  // type in the brackets: mp3, not audio/mpeg. octet-stream says nothing about the content, and a
  // type with a control byte is not fit to show, so both give the bare sentence.
  const struct {
    const char* type;
    const char* format;
    const char* sentence;
  } cases[] = {
      {"text/html; charset=utf-8", "", "The server sent text/html, which is not audio."},
      {" Application/JSON ", "", "The server sent application/json, which is not audio."},
      {"audio/mpeg", "mp3", "The stream could not be decoded as audio (mp3)."},
      {"audio/mpeg", "", "The stream could not be decoded as audio (audio/mpeg)."},
      {"", "", "The stream could not be decoded as audio."},
      {"application/octet-stream", "", "The stream could not be decoded as audio."},
      {"audio/x-mpegurl", "", "The server sent a playlist (audio/x-mpegurl) instead of the stream itself."},
      {"text/\x01weird", "", "The stream could not be decoded as audio."},
  };
  for (const auto& c : cases) EXPECT_EQ(NoAudioSentence(c.type, c.format), c.sentence) << c.type;
}

TEST(FailureDetail, ConnectFailuresNameTheServerTried) {
  // Results a loopback server cannot bring about, with the facts libcurl would give.
  CurlFailureFacts timed_out;
  timed_out.result = CURLE_OPERATION_TIMEDOUT;
  // The url names no port, so the 80 in the sentence comes from the http scheme.
  timed_out.url = "http://radio.example/stream";
  timed_out.connect_timeout = 10s;
  EXPECT_EQ(DescribeCurlFailure(timed_out),
            (Failure{ErrorCode::Network, "Could not connect to radio.example:80 within 10 seconds."}));

  CurlFailureFacts unreachable;
  unreachable.result = CURLE_COULDNT_CONNECT;
  // The system's error number tells an unreachable network from a refused connection; libcurl's
  // result alone says only that connecting failed.
  unreachable.os_errno = ENETUNREACH;
  // The address and port that were tried are named in place of the url's host. The brackets keep
  // an IPv6 address apart from the port's colon.
  unreachable.primary_ip = "2001:db8::1";
  unreachable.primary_port = 8443;
  unreachable.url = "https://radio.example/stream";
  EXPECT_EQ(DescribeCurlFailure(unreachable).detail, "The network of [2001:db8::1]:8443 cannot be reached.");

  CurlFailureFacts handshake;
  handshake.result = CURLE_SSL_CONNECT_ERROR;
  // The leading "OpenSSL: " is taken off before the text goes into the sentence's brackets.
  handshake.error_text = "OpenSSL: error:0A000410:SSL routines::sslv3 alert handshake failure";
  handshake.url = "https://radio.example:9000/";
  EXPECT_EQ(DescribeCurlFailure(handshake),
            (Failure{ErrorCode::Network,
                     "The secure connection to radio.example:9000 could not be set up "
                     "(error:0A000410:SSL routines::sslv3 alert handshake failure)."}));

  CurlFailureFacts ftp_redirect;
  ftp_redirect.result = CURLE_UNSUPPORTED_PROTOCOL;
  // This decides the code: an ftp address given directly ends in IllegalParam, a redirect to one
  // in HttpStatus. The scheme is put in lower case and takes "an", where gopher takes "a".
  ftp_redirect.redirecting = true;
  ftp_redirect.location = "FTP://files.example/a.mp3";
  EXPECT_EQ(
      DescribeCurlFailure(ftp_redirect),
      (Failure{ErrorCode::HttpStatus, "The server redirected to an ftp: address, which is not followed."}));
}

}  // namespace
}  // namespace sonavire::engine
