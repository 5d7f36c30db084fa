/*
 * Makes one request on a fresh LoopbackClient, reads until the server closes or time runs out, and
 * turns the bytes into a status, headers and a body. The URL form only checks and splits its
 * argument, then hands over to the port form. A timeout does not throw: what arrived is returned
 * with `complete` false.
 */
#include "loopback_fetch.h"

#include <charconv>
#include <stdexcept>

namespace sonavire::test {

FetchedResponse LoopbackFetch(uint16_t port, std::string_view target, std::chrono::milliseconds timeout,
                              std::string_view method) {
  LoopbackClient client(port);
  std::string request(method);
  request += " ";
  request += target;
  request += " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  client.send_raw(request);
  FetchedResponse fetched;
  fetched.complete = client.read_to_close(timeout);
  fetched.head = ParseResponseHead(client.head());
  fetched.body = client.body();
  const std::string_view status_line = fetched.head.status_line;
  const size_t space = status_line.find(' ');
  if (space != std::string_view::npos) {
    const char* first = status_line.data() + space + 1;
    // Parsing stops at the first non-digit, so both "HTTP/1.0 200 OK" and "ICY 200 OK" give 200.
    // Without digits `status` keeps its 0.
    std::from_chars(first, status_line.data() + status_line.size(), fetched.status);
  }
  return fetched;
}

FetchedResponse LoopbackFetchUrl(std::string_view url, std::chrono::milliseconds timeout) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!url.starts_with(kPrefix)) throw std::invalid_argument("not a loopback URL: " + std::string(url));
  url.remove_prefix(kPrefix.size());
  uint16_t port = 0;
  // A port above 65535 does not fit the type and is reported as an error; `end` marks where the
  // path must begin.
  const auto [end, error] = std::from_chars(url.data(), url.data() + url.size(), port);
  const std::string_view target = url.substr(static_cast<size_t>(end - url.data()));
  if (error != std::errc() || !target.starts_with('/')) {
    throw std::invalid_argument("not a loopback URL with a port and a path");
  }
  return LoopbackFetch(port, target, timeout);
}

}  // namespace sonavire::test
