#include "audio/http_headers.h"

#include <algorithm>

namespace sonavire::engine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits "Name: value" into its trimmed name and value; false without a colon.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = Trim(line.substr(0, colon));
  value = Trim(line.substr(colon + 1));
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
    if (!watched_value && EqualsIgnoringCase(name, watched_name)) watched_value.emplace(value);
  }
}

int ParseStatusCode(std::string_view line) {
  const size_t word_end = line.find_first_of(" \t");
  if (word_end == std::string_view::npos) return 0;
  const std::string_view rest = Trim(line.substr(word_end));
  if (rest.size() < 3 || !IsDigit(rest[0]) || !IsDigit(rest[1]) || !IsDigit(rest[2])) return 0;
  if (rest.size() > 3 && !IsBlank(rest[3])) return 0;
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

std::optional<std::string_view> ResponseHeaders::Find(std::string_view name) const {
  for (const auto& [watched_name, watched_value] : watched_) {
    if (EqualsIgnoringCase(name, watched_name)) {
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
    if (SplitHeader(line, header_name, value) && EqualsIgnoringCase(header_name, name)) return value;
  }
  return std::nullopt;
}

}  // namespace sonavire::engine
