#pragma once
// One whole HTTP request to a loopback server, for tests that want a document rather than
// a stream: "GET <target> HTTP/1.0" with Connection: close, read until the server closes.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "loopback_client.h"

namespace sonavire::test {

struct FetchedResponse {
  int status = 0;  // from the status line; 0 when none arrived
  ResponseHead head;
  std::string body;       // as received (the servers here do not chunk)
  bool complete = false;  // the server closed within the timeout
};

// Any thread. Throws std::runtime_error when nothing listens on the port.
FetchedResponse LoopbackFetch(uint16_t port, std::string_view target,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10),
                              std::string_view method = "GET");

// The same for "http://127.0.0.1:<port><target>"; throws std::invalid_argument for any
// other URL (another host, https, no port).
FetchedResponse LoopbackFetchUrl(std::string_view url,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace sonavire::test
