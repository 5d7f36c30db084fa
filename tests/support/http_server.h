#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for test servers that answer whole documents: each
// request goes to a handler, whose response is sent with a Content-Length. Connections
// stay open between requests (HTTP/1.1 keep-alive, as libcurl and FFmpeg use it) unless
// the client asked HTTP/1.0 or "Connection: close", or sent a body (which is not read).
//
// Threads: one accept thread and one thread per connection, all joined by Stop() (and the
// destructor), which returns within a fraction of a second whatever the clients do. An
// idle connection is closed after 30 s.
//
// Untrusted input: request heads over 64 KiB are answered 431 and the connection closed;
// a head that does not parse is answered 400. The handler sees only well-formed heads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_request.h"

namespace sonavire::test {

struct HttpResponse {
  int status = 200;
  std::string content_type = {};  // empty: no Content-Type header
  std::string body = {};
  // Sent as they stand, after Content-Type and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers = {};
};

// One request as the server answered it.
struct AnsweredRequest {
  std::string method;
  std::string target;                        // path and query, as sent
  std::string head;                          // request line and headers as received
  int status = 0;                            // what was answered
  int connection = 0;                        // 1 for the server's first connection
  std::chrono::steady_clock::time_point at;  // when the head had arrived

  std::string_view path() const { return std::string_view(target).substr(0, target.find('?')); }
};

// The standard phrase for a status code ("Not Found"), or "Status" for one we do not name.
std::string_view ReasonPhrase(int status);

class LoopbackHttpServer {
 public:
  // Called on connection threads, any number at once. An exception it throws is answered
  // 500 (and printed on stderr).
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Binds and starts listening before it returns. Throws std::runtime_error when the port
  // cannot be bound.
  explicit LoopbackHttpServer(Handler handler, uint16_t port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Stops accepting, ends every connection and joins all threads; the handler is not
  // called once it returns. Safe to call twice. Not from a handler.
  void Stop();

  // These accessors may be called from any thread.
  uint16_t port() const;
  // http://127.0.0.1:<port><target>
  std::string url(std::string_view target) const;
  // Every request answered so far, in order of arrival.
  std::vector<AnsweredRequest> requests() const;
  // Connections accepted so far.
  int connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::test
