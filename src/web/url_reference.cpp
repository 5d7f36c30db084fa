/*
 * Splits URI references into views of the caller's text and builds new strings from them, either
 * to resolve a reference against a base or to get a comparable form. Both jobs follow one path:
 * SplitUrlReference, changes to single parts, RemoveDotSegments, then JoinUrlParts. UrlParts owns
 * no text, so whatever its views point into must live until the join is done.
 */
#include "web/url_reference.h"

#include "base/ascii.h"
#include "base/text_codec.h"

namespace sonavire::web {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsScheme(std::string_view text) {
  if (text.empty() || !IsAlpha(text.front())) return false;
  for (const char c : text)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Percent-escapes of unreserved characters decoded, the others with upper-case digits.
std::string NormalisePercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    // A '%' without two hex digits after it is copied as it stands.
    if (low < 0) {
      out += text[i];
      continue;
    }
    // "%2f" gives 2 * 16 + 15 = 47, a '/', which stays escaped as "%2F" so that the path gains no
    // separator. Each escape is decoded once: "%2541" stays "%2541".
    const char decoded = static_cast<char>(high * 16 + low);
    if (kUrlUnreserved.Has(decoded))
      out += decoded;
    else
      AppendPercentEscape(out, static_cast<unsigned char>(decoded));
    i += 2;
  }
  return out;
}

// RFC 3986 section 5.2.3: the reference's path appended to the base's folder.
std::string MergePaths(const UrlParts& base, std::string_view reference_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference_path);
  // Base path "/x/list.m3u" with "a.mp3" gives "/x/a.mp3"; a base path without a slash contributes
  // nothing.
  const size_t slash = base.path.rfind('/');
  std::string merged(slash == npos ? std::string_view{} : base.path.substr(0, slash + 1));
  merged += reference_path;
  return merged;
}

std::string NormaliseAuthority(std::string_view authority, std::string_view scheme) {
  std::string out;
  const size_t at = authority.rfind('@');
  if (at != npos) {
    // User information keeps its letter case; only the host after the last '@' is lowered.
    out = NormalisePercent(authority.substr(0, at + 1));
    authority.remove_prefix(at + 1);
  }
  size_t port_colon = npos;
  // A bracketed IPv6 host has colons of its own, so only one right after ']' starts a port.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close != npos && close + 1 < authority.size() && authority[close + 1] == ':') port_colon = close + 1;
  } else {
    port_colon = authority.rfind(':');
  }
  std::string_view host = authority.substr(0, port_colon);
  std::string_view port = port_colon == npos ? std::string_view{} : authority.substr(port_colon + 1);
  out += AsciiLowerCase(host);

  // An empty port passes as digits, so "h:" becomes "h". A port with other characters is kept as
  // written.
  bool digits = true;
  for (const char c : port) digits = digits && IsDigit(c);
  if (digits) {
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    // Compared after leading zeros are gone: for http, "0080" becomes "80" and is dropped.
    const bool is_default = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    if (port.empty() || is_default) return out;
  }
  out += ':';
  out += port;
  return out;
}

}  // namespace

UrlParts SplitUrlReference(std::string_view reference) noexcept {
  UrlParts parts;
  std::string_view rest = reference;
  const size_t colon = rest.find(':');
  const size_t delimiter = rest.find_first_of("/?#");
  // npos is the largest size_t, so the comparison also holds when there is no delimiter. In
  // "a/b:c" the colon comes after the slash and belongs to the path.
  if (colon != npos && colon < delimiter && IsScheme(rest.substr(0, colon))) {
    parts.scheme = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    // The search skips the two slashes. "///x" therefore has an authority that is present but
    // empty, and the path "/x".
    const size_t end = rest.find_first_of("/?#", 2);
    parts.authority = rest.substr(2, end == npos ? npos : end - 2);
    rest.remove_prefix(end == npos ? rest.size() : end);
  }
  const size_t path_end = rest.find_first_of("?#");
  parts.path = rest.substr(0, path_end);
  rest.remove_prefix(parts.path.size());
  if (rest.starts_with('?')) {
    const size_t hash = rest.find('#');
    parts.query = rest.substr(1, hash == npos ? npos : hash - 1);
    rest.remove_prefix(hash == npos ? rest.size() : hash);
  }
  if (rest.starts_with('#')) parts.fragment = rest.substr(1);
  return parts;
}

std::string JoinUrlParts(const UrlParts& parts) {
  std::string url;
  if (parts.scheme) {
    url += *parts.scheme;
    url += ':';
  }
  if (parts.authority) {
    url += "//";
    url += *parts.authority;
  } else if (parts.path.starts_with("//")) {
    url += "/.";  // else the path's first segment would read as a host
  }
  url += parts.path;
  if (parts.query) {
    url += '?';
    url += *parts.query;
  }
  if (parts.fragment) {
    url += '#';
    url += *parts.fragment;
  }
  return url;
}

// Moves one segment at a time from path to out. For "/a/b/../c", out grows to "/a/b", "/../" cuts
// it back to "/a", and "/c" makes it "/a/c".
std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  const auto drop_last_segment = [&out] {
    // With out already empty nothing is erased, so surplus ".." cannot climb above the root:
    // "/../x" gives "/x".
    const size_t slash = out.rfind('/');
    out.erase(slash == npos ? 0 : slash);
  };
  size_t i = 0;
  while (i < path.size()) {
    const std::string_view in = path.substr(i);
    if (in.starts_with("../")) {
      i += 3;
    } else if (in.starts_with("./")) {
      i += 2;
    } else if (in.starts_with("/./")) {
      i += 2;  // leaves "/..." as the input
    } else if (in == "/.") {
      out += '/';
      break;
    } else if (in.starts_with("/../")) {
      // Three of the four characters are consumed; the last slash begins the next segment.
      i += 3;
      drop_last_segment();
    } else if (in == "/..") {
      drop_last_segment();
      out += '/';
      break;
    } else if (in == "." || in == "..") {
      break;
    } else {
      // Searching from 1 leaves a leading slash with its segment and makes every pass consume at
      // least one character.
      const size_t end = in.find('/', 1);
      out += in.substr(0, end);
      i += end == npos ? in.size() : end;
    }
  }
  return out;
}

std::optional<std::string> ResolveReference(std::string_view base, std::string_view reference) {
  const UrlParts r = SplitUrlReference(reference);
  UrlParts target;
  // Owns the text that target.path views, so it must outlive the join at the end.
  std::string path;
  if (r.scheme) {
    target = r;
    path = RemoveDotSegments(r.path);
  } else {
    const UrlParts b = SplitUrlReference(base);
    if (!b.scheme) return std::nullopt;
    target.scheme = b.scheme;
    if (r.authority) {
      target.authority = r.authority;
      path = RemoveDotSegments(r.path);
      target.query = r.query;
    } else {
      target.authority = b.authority;
      if (r.path.empty()) {
        path = b.path;
        // A reference such as "#x" keeps the base's query, but "?" replaces it with an empty one.
        target.query = r.query ? r.query : b.query;
      } else {
        path = RemoveDotSegments(r.path.starts_with('/') ? std::string(r.path) : MergePaths(b, r.path));
        target.query = r.query;
      }
    }
  }
  // The base's fragment is never inherited.
  target.fragment = r.fragment;
  target.path = path;
  return JoinUrlParts(target);
}

std::string NormaliseUrl(std::string_view url) {
  const UrlParts parts = SplitUrlReference(url);
  if (!parts.scheme) return std::string(url);
  const std::string scheme = AsciiLowerCase(*parts.scheme);
  std::optional<std::string> authority;
  if (parts.authority) authority = NormaliseAuthority(*parts.authority, scheme);
  // Escapes are decoded first, so "%2E%2E" becomes ".." and is then removed as a dot segment; the
  // other order would leave it in the path.
  std::string path = RemoveDotSegments(NormalisePercent(parts.path));
  if (authority && path.empty()) path = "/";
  std::optional<std::string> query;
  if (parts.query) query = NormalisePercent(*parts.query);
  // The parts view the local strings above, which live until the joined copy is returned.
  return JoinUrlParts({scheme, authority, path, query, std::nullopt});
}

std::string UrlScheme(std::string_view url) {
  return AsciiLowerCase(SplitUrlReference(url).scheme.value_or(""));
}

bool IsWebUrl(std::string_view url) noexcept {
  // A missing scheme becomes an empty view, which matches neither name.
  const std::string_view scheme = SplitUrlReference(url).scheme.value_or("");
  return AsciiSameText(scheme, "http") || AsciiSameText(scheme, "https");
}

}  // namespace sonavire::web
