#include "net/http_headers.h"

#include <algorithm>

#include "base/ascii.h"

namespace sonavire::engine {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits "Name: value" into its trimmed name and value; false without a colon.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = TrimBlanks(line.substr(0, colon));
  value = TrimBlanks(line.substr(colon + 1));
  return true;
}

}  // namespace

ResponseHeaders::ResponseHeaders(std::vector<std::string> watched) {
  for (std::string& name : watched) watched_.emplace_back(std::move(name), std::nullopt);
}

void ResponseHeaders::Watch(std::string_view line) {
  std::string_view name, value;
  if (!SplitHeader(line, name, value)) return;
  for (auto& [watched_name, watched_value] : watched_) {
    if (!watched_value && AsciiSameText(name, watched_name)) watched_value.emplace(value);
  }
}

int ParseStatusCode(std::string_view line) {
  const size_t word_end = line.find_first_of(" \t");
  if (word_end == std::string_view::npos) return 0;
  const std::string_view rest = TrimBlanks(line.substr(word_end));
  if (rest.size() < 3 || !IsDigit(rest[0]) || !IsDigit(rest[1]) || !IsDigit(rest[2])) return 0;
  if (rest.size() > 3 && !IsSpaceOrTab(rest[3])) return 0;
  return (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
}

void ResponseHeaders::AddLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (complete_ || !started_) {
    // A status line: a new response begins.
    if (line.empty()) return;  // stray blank line between responses
    lines_.clear();
    complete_ = false;
    full_ = false;
    for (auto& entry : watched_) entry.second.reset();
    started_ = true;
    status_ = ParseStatusCode(line);
    line = line.substr(0, std::min(line.size(), kMaxBytes - 2));
  } else if (line.empty()) {
    complete_ = true;
    return;
  } else {
    Watch(line);
  }
  // One NUL after the line and one at the end of the list must still fit. Once a line
  // is dropped so are all after it: what is kept is always the start of the section.
  if (full_ || lines_.size() + line.size() + 2 > kMaxBytes) {
    full_ = true;
    return;
  }
  const size_t start = lines_.size();
  lines_.append(line);
  // A NUL inside a line would cut it short for every reader of the list.
  std::replace(lines_.begin() + static_cast<std::ptrdiff_t>(start), lines_.end(), '\0', ' ');
  lines_.push_back('\0');
}

std::string ResponseHeaders::Block() const {
  if (lines_.empty()) return {};
  std::string block = lines_;
  block.push_back('\0');
  return block;
}

std::string ResponseHeaders::StatusLine() const { return lines_.substr(0, lines_.find('\0')); }

std::vector<HeaderField> ResponseHeaders::Fields() const {
  std::vector<HeaderField> fields;
  std::string_view rest = lines_;
  rest.remove_prefix(std::min(rest.size(), rest.find('\0') + 1));  // the status line
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(rest.size(), end + 1));
    if (!line.empty() && IsSpaceOrTab(line.front())) {
      // An obsolete folded line continues the value before it.
      const std::string_view more = TrimBlanks(line);
      if (!fields.empty() && !more.empty()) {
        std::string& value = fields.back().value;
        if (!value.empty()) value.push_back(' ');
        value.append(more);
      }
      continue;
    }
    std::string_view name, value;
    if (SplitHeader(line, name, value) && !name.empty())
      fields.push_back(HeaderField{std::string(name), std::string(value)});
  }
  return fields;
}

std::optional<std::string_view> ResponseHeaders::Find(std::string_view name) const {
  for (const auto& [watched_name, watched_value] : watched_) {
    if (AsciiSameText(name, watched_name)) {
      if (watched_value) return std::string_view(*watched_value);
      return std::nullopt;
    }
  }
  std::string_view rest = lines_;
  bool status_line = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (status_line) {
      status_line = false;
      continue;
    }
    std::string_view header_name, value;
    if (SplitHeader(line, header_name, value) && AsciiSameText(header_name, name)) return value;
  }
  return std::nullopt;
}

}  // namespace sonavire::engine
