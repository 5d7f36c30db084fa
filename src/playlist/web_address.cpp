/*
 * Turns a playlist's entry into one absolute URL in a settled spelling, or into a sentence that
 * says why it is refused. JudgeEntry resolves the text against the base URL, then checks scheme,
 * host and port, and only then builds the result from its parts, escaping each part but the scheme
 * and host. The length is measured last, on the finished URL. Refusals quote the entry as it was
 * written, not as it was resolved.
 */
#include "playlist/web_address.h"

#include <optional>
#include <utility>

#include "base/text_codec.h"
#include "web/url_reference.h"
#include "web/url_text.h"

namespace sonavire::playlist {
namespace {

constexpr size_t kShownBytes = 200;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986 reg-name: unreserved, sub-delims, percent-escapes; bytes from 0x80 are let
// through for internationalised names, which the network library converts.
bool IsHostByte(char c) {
  static constexpr std::string_view kOther = "-._~!$&'()*+,;=%";
  return IsAlnum(c) || static_cast<unsigned char>(c) >= 0x80 || kOther.find(c) != std::string_view::npos;
}

bool IsValidPort(std::string_view port) {
  // Zeros are stripped only from ports over five characters, so "000080" passes as 80 and "123456"
  // is refused unread. Five digits give at most 99999, so value can't overflow. An empty port sums
  // to 0 and passes, which accepts "host:".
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
  // An IP literal holds colons of its own, so the port is looked for after the ']' and not by
  // searching for a colon.
  if (host_port.starts_with('[')) {
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    host = host_port.substr(1, close - 1);
    const std::string_view after = host_port.substr(close + 1);
    // Only a colon may follow the bracket: "[::1]:80" passes and "[::1]80" does not.
    if (!after.empty() && !after.starts_with(':')) return false;
    if (!after.empty()) port = after.substr(1);
    for (const char c : host)
      if (!IsAlnum(c) && c != ':' && c != '.' && c != '%' && c != '-' && c != '_' && c != '~') return false;
  } else {
    // With the last colon as the divider, any earlier one stays in the host, where IsHostByte
    // refuses it; "a:b:80" fails, as does an IPv6 address without brackets.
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

EntryVerdict Refuse(std::string_view written, std::string_view what) {
  return {{}, "The playlist's entry " + ShownEntry(written) + " " + std::string(what)};
}

EntryVerdict NotAWebAddress(std::string_view written) { return Refuse(written, "is not a web address."); }

}  // namespace

std::string ShownEntry(std::string_view written) {
  std::string shown;
  const std::string_view kept = CutAtCharacter(written, kShownBytes);
  // One '?' stands for one control byte, so the replacement does not change the length.
  for (const char c : kept) shown += web::IsControlByte(c) ? '?' : c;
  if (kept.size() < written.size()) shown += "...";
  return shown;
}

EntryVerdict JudgeEntry(std::string_view base_url, std::string_view written) {
  if (written.empty() || web::HasControlBytes(written)) return NotAWebAddress(written);
  const std::optional<std::string> resolved = web::ResolveReference(base_url, written);
  // The entry itself has passed this check already; the second one covers what the base URL brings
  // in.
  if (!resolved || web::HasControlBytes(*resolved)) return NotAWebAddress(written);

  const web::UrlParts parts = web::SplitUrlReference(*resolved);
  const std::string scheme = web::UrlScheme(*resolved);
  if (!web::IsWebUrl(*resolved)) {
    // "C:\Music\x.mp3" splits as scheme "c": a path on someone's disk, not a scheme.
    if (scheme.size() <= 1) return NotAWebAddress(written);
    return Refuse(written, "uses " + scheme + ":, which Sonavire does not play (only http and https).");
  }
  if (!parts.authority) return NotAWebAddress(written);
  std::string_view authority = *parts.authority;
  std::string user;
  // The last '@' divides, so "a@b@host" has the host "host" and the rest is user information.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    user = web::EscapeUrlText(authority.substr(0, at), "@") + "@";
    authority.remove_prefix(at + 1);
  }
  // The host and port go into the URL as written, without escaping, so they have to pass here
  // first.
  if (!IsValidHostAndPort(authority)) return NotAWebAddress(written);

  // Dot segments go even where resolution keeps them (a base URL's own, under "?query"),
  // so each URL has one spelling.
  std::string url =
      scheme + "://" + user + std::string(authority) + web::EscapeUrlText(web::RemoveDotSegments(parts.path));
  if (parts.query) url += "?" + web::EscapeUrlText(*parts.query);
  if (parts.fragment) url += "#" + web::EscapeUrlText(*parts.fragment);
  // Escaping lengthens the text (a space becomes the three bytes "%20"), so an entry below the
  // limit may exceed it here.
  if (url.size() > kMaxUrlBytes) return Refuse(written, "is too long for a web address.");
  return {std::move(url), {}};
}

}  // namespace sonavire::playlist
