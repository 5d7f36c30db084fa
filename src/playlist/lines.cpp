/*
 * Cuts text into lines by moving the front of one view forward, without copying, and compares
 * prefixes regardless of case.
 */
#include "playlist/lines.h"

#include "base/ascii.h"

namespace sonavire::playlist {

std::optional<std::string_view> LineReader::Next() noexcept {
  if (rest_.empty()) return std::nullopt;
  const size_t end = rest_.find_first_of("\r\n");
  if (end == std::string_view::npos) {
    const std::string_view line = rest_;
    rest_ = {};
    return line;
  }
  const std::string_view line = rest_.substr(0, end);
  // CR LF counts as one ending: "a\r\nb" gives "a" and "b", with no empty line between them.
  const size_t ending = (rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n') ? 2 : 1;
  rest_.remove_prefix(end + ending);
  return line;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && AsciiSameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace sonavire::playlist
