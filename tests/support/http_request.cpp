/*
 * Finds the end of an HTTP request head in a buffer, splits the head into method, target and
 * headers, and answers lookups on the result. RequestHeadLength measures the buffer as it fills;
 * the prefix it reports is what ParseRequestHead expects. Parsing copies the text into the
 * HttpRequest, while the lookups return views into its strings, which hold only while that object
 * lives unchanged.
 */
#include "http_request.h"

namespace sonavire::test {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

char LowerAscii(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (size_t index = 0; index < left.size(); ++index) {
    if (LowerAscii(left[index]) != LowerAscii(right[index])) return false;
  }
  return true;
}

// The blank line must follow a line feed, so one at the very start of the input does not count. In
// "A\r\n\r\n" the line feed at index 2 is followed by CR and LF, giving 2 + 3 = 5.
std::optional<size_t> RequestHeadLength(std::string_view received) {
  for (size_t index = 0; index < received.size(); ++index) {
    if (received[index] != '\n') continue;
    if (index + 1 < received.size() && received[index + 1] == '\n') return index + 2;
    if (index + 2 < received.size() && received[index + 1] == '\r' && received[index + 2] == '\n') {
      return index + 3;
    }
  }
  return std::nullopt;
}

std::optional<HttpRequest> ParseRequestHead(std::string_view head) {
  HttpRequest request;
  request.head = std::string(head);
  bool first_line = true;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first_line) {
      first_line = false;
      const size_t method_end = line.find(' ');
      const size_t target_end =
          method_end == std::string_view::npos ? method_end : line.find(' ', method_end + 1);
      if (target_end == std::string_view::npos || method_end == 0 || target_end == method_end + 1) {
        return std::nullopt;
      }
      request.method = std::string(line.substr(0, method_end));
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
      // characters from index 4.
      request.target = std::string(line.substr(method_end + 1, target_end - method_end - 1));
      continue;
    }
    if (line.empty()) break;
    const size_t colon = line.find(':');
    // A line without a colon is skipped and does not fail the parse.
    if (colon == std::string_view::npos) continue;
    // Splitting at the first colon keeps later ones in the value: "Host: a:80" gives "a:80".
    request.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                 std::string(Trim(line.substr(colon + 1))));
  }
  if (first_line) return std::nullopt;
  return request;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    if (EqualsIgnoringCase(header_name, name)) return value;
  }
  return std::nullopt;
}

bool HttpRequest::wants_metadata() const {
  const auto value = header("Icy-MetaData");
  return value && *value == "1";
}

// Without a '?', find gives npos and substr keeps the whole target.
std::string_view HttpRequest::path() const { return std::string_view(target).substr(0, target.find('?')); }

std::string_view HttpRequest::query() const {
  const size_t mark = target.find('?');
  return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

}  // namespace sonavire::test
