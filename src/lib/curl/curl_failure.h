#pragma once
// What a libcurl transfer that ended before the final headers were in is reported as:
// the error code and the listener's sentence, from curl's result, its error buffer and
// what it knows of the connection (CURLINFO_OS_ERRNO, CURLINFO_PRIMARY_IP and _PORT,
// CURLINFO_EFFECTIVE_URL).
//
// Threads: CurlFailureFacts::Gather reads the easy handle, so it runs on the thread that
// drives the transfer; DescribeCurlFailure is pure (any thread). Only allocation throws
// (std::bad_alloc).

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "error/engine_error.h"

namespace sonavire::engine {

struct CurlFailureFacts {
  CURLcode result = CURLE_OK;
  std::string error_text;  // curl's error buffer; may be empty
  long os_errno = 0;       // errno of the last failed connect or receive, 0 when none
  std::string primary_ip;  // the address last connected to (or tried); may be empty
  long primary_port = 0;
  std::string url;  // the hop the transfer was on (after redirects)
  std::chrono::milliseconds connect_timeout{0};
  long max_redirects = 0;
  bool redirecting = false;  // the last response seen was a redirect curl meant to follow
  std::string location;      // that redirect's Location value
  bool headers_in = false;   // the final response's headers were complete

  // The facts curl keeps on `easy` after `result`; the caller fills in the rest.
  static CurlFailureFacts Gather(CURL* easy, CURLcode result, const char* error_text);
};

// The code (as the engine has always reported these results) and the sentence.
Failure DescribeCurlFailure(const CurlFailureFacts& facts);

// Whether a transfer that curl ended with result may succeed when tried again later: a
// connection refused, reset or timed out, a host name not found (the network may come
// back), a reply cut short. Not for TLS failures, redirects we do not follow, or too
// many of them.
bool RetryCanHelp(CURLcode result) noexcept;

// "host:port" of the server the transfer tried: the primary address when curl has one
// (an IPv6 one in brackets), else the host and port of the URL; empty when neither.
std::string ServerEndpoint(const CurlFailureFacts& facts);

}  // namespace sonavire::engine
