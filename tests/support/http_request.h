#pragma once
// The request a client sends the station: request line and headers, up to the blank line.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonavire::test {

struct HttpRequest {
  std::string head;    // as received, request line to blank line inclusive
  std::string method;  // "GET"
  std::string target;  // "/stream?redirected=1"
  std::vector<std::pair<std::string, std::string>> headers;  // values trimmed

  // The first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
  // True when the client sent "Icy-MetaData: 1".
  bool wants_metadata() const;
  // The target without its query.
  std::string_view path() const;
  std::string_view query() const;
};

// The length of the head (through its blank line) when `received` holds a complete one;
// accepts CRLF and bare LF line ends.
std::optional<size_t> RequestHeadLength(std::string_view received);

// Parses a complete head. Nothing when the request line is not "METHOD TARGET VERSION".
std::optional<HttpRequest> ParseRequestHead(std::string_view head);

// ASCII case-insensitive equality.
bool EqualsIgnoringCase(std::string_view left, std::string_view right);

}  // namespace sonavire::test
