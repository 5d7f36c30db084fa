#include "playlist/web_address.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "playlist/url_reference.h"
#include "text/ascii.h"

namespace sonavire::playlist {
namespace {

constexpr size_t kShownBytes = 200;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool HasControl(std::string_view text) {
  for (const char c : text)
    if (IsControl(c)) return true;
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 reg-name: unreserved, sub-delims, percent-escapes; bytes from 0x80 are let
// through for internationalised names, which the network library converts.
bool IsHostByte(char c) {
  static constexpr std::string_view kOther = "-._~!$&'()*+,;=%";
  return IsAlnum(c) || static_cast<unsigned char>(c) >= 0x80 || kOther.find(c) != std::string_view::npos;
}

bool IsValidPort(std::string_view port) {
  if (port.size() > 5) {
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    if (port.size() > 5) return false;
  }
  unsigned value = 0;
  for (const char c : port) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// host[:port] after any user information: a bracketed IP literal or a registered name.
bool IsValidHostAndPort(std::string_view host_port) {
  std::string_view host = host_port;
  std::string_view port;
  if (host_port.starts_with('[')) {
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    host = host_port.substr(1, close - 1);
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    if (!after.empty()) port = after.substr(1);
    for (const char c : host)
      if (!IsAlnum(c) && c != ':' && c != '.' && c != '%' && c != '-' && c != '_' && c != '~') return false;
  } else {
    const size_t colon = host_port.rfind(':');
    if (colon != std::string_view::npos) {
      host = host_port.substr(0, colon);
      port = host_port.substr(colon + 1);
    }
    if (host.empty()) return false;
    for (const char c : host)
      if (!IsHostByte(c)) return false;
  }
  return IsValidPort(port);
}

// Bytes a URL may not hold, percent-escaped; extra: more bytes to escape here.
std::string Escape(std::string_view text, std::string_view extra = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kEscaped = " \"<>\\^`{|}";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    bool escape = byte >= 0x80 || kEscaped.find(c) != std::string_view::npos ||
                  extra.find(c) != std::string_view::npos;
    if (c == '%') escape = !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]));
    if (escape) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

EntryVerdict Refuse(std::string_view written, std::string_view what) {
  return {{}, "The playlist's entry " + ShownEntry(written) + " " + std::string(what)};
}

EntryVerdict NotAWebAddress(std::string_view written) { return Refuse(written, "is not a web address."); }

}  // namespace

std::string ShownEntry(std::string_view written) {
  std::string shown;
  const size_t take = std::min(written.size(), kShownBytes);
  size_t end = take;
  if (take < written.size())  // do not cut a character in two
    while (end > 0 && (static_cast<unsigned char>(written[end]) & 0xC0) == 0x80) --end;
  for (size_t i = 0; i < end; ++i) shown += IsControl(written[i]) ? '?' : written[i];
  if (end < written.size()) shown += "...";
  return shown;
}

EntryVerdict JudgeEntry(std::string_view base_url, std::string_view written) {
  if (written.empty() || HasControl(written)) return NotAWebAddress(written);
  const std::optional<std::string> resolved = ResolveReference(base_url, written);
  if (!resolved || HasControl(*resolved)) return NotAWebAddress(written);

  const UrlParts parts = SplitUrlReference(*resolved);
  const std::string scheme = AsciiLowerCase(parts.scheme.value_or(""));
  if (scheme != "http" && scheme != "https") {
    // "C:\Music\x.mp3" splits as scheme "c": a path on someone's disk, not a scheme.
    if (scheme.size() <= 1) return NotAWebAddress(written);
    return Refuse(written, "uses " + scheme + ":, which Sonavire does not play (only http and https).");
  }
  if (!parts.authority) return NotAWebAddress(written);
  std::string_view authority = *parts.authority;
  std::string user;
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    user = Escape(authority.substr(0, at), "@") + "@";
    authority.remove_prefix(at + 1);
  }
  if (!IsValidHostAndPort(authority)) return NotAWebAddress(written);

  // Dot segments go even where resolution keeps them (a base URL's own, under "?query"),
  // so each URL has one spelling.
  std::string url = scheme + "://" + user + std::string(authority) + Escape(RemoveDotSegments(parts.path));
  if (parts.query) url += "?" + Escape(*parts.query);
  if (parts.fragment) url += "#" + Escape(*parts.fragment);
  if (url.size() > kMaxUrlBytes) return Refuse(written, "is too long for a web address.");
  return {std::move(url), {}};
}

}  // namespace sonavire::playlist
