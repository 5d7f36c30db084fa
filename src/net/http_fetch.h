#pragma once
// Fetches small whole documents (playlists, keys, media segments) with the rules of
// every transfer of ours (curl_setup.h). One handle is reused from fetch to fetch, so
// requests to the same server go over a connection kept alive.
//
// Threads: construct, Get and destroy on one thread; Cancel from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error/engine_error.h"
#include "net/curl_setup.h"
#include "net/header_field.h"

namespace sonavire::engine {

struct FetchReply {
  int status = 0;                    // of the final response, after redirects
  std::string content_type;          // empty when none
  std::string url;                   // the final response's URL
  std::string status_line;           // as the server sent it, without the line end
  std::string retry_after;           // the Retry-After value, when sent
  std::vector<HeaderField> headers;  // of the final response, in the order received
  std::vector<uint8_t> body;
  // Whether the URLs the body names (a playlist's entries, keys, segments) may lead to
  // addresses that are not public: it came from an address that is not public.
  bool names_may_reach_private = true;
  bool ok() const { return status >= 200 && status < 300; }
};

class HttpFetch {
 public:
  // Of the limits, the connect timeout, the trusted certificate and the addresses counted
  // as public apply.
  explicit HttpFetch(HttpTimeouts limits = {});
  ~HttpFetch();
  HttpFetch(const HttpFetch&) = delete;
  HttpFetch& operator=(const HttpFetch&) = delete;

  // GETs url and returns the final response whatever its status (the caller decides what
  // a 404 means). Throws EngineError: 20 a URL we do not open, or one a public server
  // named that leads to an address that is not public; 31 DNS, refused, TLS, or the reply
  // not complete within `total`; 2 too many redirects, one to a scheme we do not open,
  // from https to http, or from a public address to one that is not; 6 a body over
  // `limit` bytes ("<what> is larger than 1 MiB.", `what` naming the document, as "The
  // playlist"); 1 out of memory; 37 when cancelled. Network failures carry retry_helps as
  // HttpSource's do.
  // `range`: bytes "first-last" of the resource (a Range request), or empty for all.
  // may_reach_private: where url came from (AddressReach::may_reach_private); the
  // limits' counted_public applies.
  FetchReply Get(const std::string& url, size_t limit, std::chrono::milliseconds total, std::string_view what,
                 const std::string& range = {}, bool may_reach_private = true);
  // Makes a Get under way (or the next one) throw soon. Any thread; for good.
  void Cancel() noexcept;

  // A non-2xx reply as the failure the player reports: "The server answered 404 Not
  // Found." (code 2), with retry_helps for 408, 429 and 5xx.
  static Failure StatusFailure(const FetchReply& reply);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sonavire::engine
