/*
 * Turns a playlist's URI reference into an absolute URI. Both inputs are first escaped into local
 * strings, then split into views of those strings, and the target is put together from parts of
 * the reference and, where it lacks them, of the base. Paths that come from the reference or are
 * merged with the base's directory lose their dot segments before the pieces are joined. Missing
 * and empty parts stay distinct throughout, since that decides what is inherited and which
 * delimiters are written back.
 */
#include "hls/uri_resolver.h"

#include "text/ascii.h"

namespace sonavire::hls {
namespace {

// A URI split as in RFC 3986, appendix B. A missing part differs from an empty one.
struct UriParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool IsSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) {
  return IsSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

UriParts Split(std::string_view uri) {
  UriParts parts;
  // Stopping at the first delimiter of any kind keeps a later colon from being read as the end of
  // a scheme: "a/b:c" stops at the slash and stays a relative path.
  const size_t colon = uri.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && uri[colon] == ':' &&
      IsSchemeStart(uri[0])) {
    bool valid = true;
    for (size_t i = 1; i < colon; ++i) valid = valid && IsSchemeChar(uri[i]);
    if (valid) {
      parts.scheme = uri.substr(0, colon);
      uri.remove_prefix(colon + 1);
    }
  }
  if (uri.substr(0, 2) == "//") {
    uri.remove_prefix(2);
    // With no delimiter left, the authority takes all the rest and the path becomes empty.
    const size_t end = uri.find_first_of("/?#");
    parts.authority = uri.substr(0, end);
    uri.remove_prefix(end == std::string_view::npos ? uri.size() : end);
  }
  // The fragment is cut off before the query is looked for, because a '?' after the '#' belongs to
  // the fragment: "a#b?c" has no query.
  const size_t hash = uri.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = uri.substr(hash + 1);
    uri = uri.substr(0, hash);
  }
  const size_t question = uri.find('?');
  if (question != std::string_view::npos) {
    parts.query = uri.substr(question + 1);
    uri = uri.substr(0, question);
  }
  parts.path = uri;
  return parts;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      // Keeps the slash that starts the next segment and drops the last segment already written.
      // For "/a/b/../c" the output "/a/b" shrinks to "/a", then "/c" gives "/a/c". Surplus ".."
      // segments find the output empty and leave it so.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const size_t last = output.rfind('/');
      output.resize(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searching from 1 steps over a leading slash, so a segment holds at least one character and
      // the loop always advances.
      const size_t next = input.find('/', 1);
      const std::string_view segment = input.substr(0, next);
      output.append(segment);
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

// RFC 3986, 5.2.3.
std::string Merge(const UriParts& base, std::string_view reference_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference_path);
  // Keeps the base path through its last slash: "/live/list.m3u8" with "seg.ts" gives
  // "/live/seg.ts".
  const size_t slash = base.path.rfind('/');
  std::string merged(slash == std::string_view::npos ? std::string_view()
                                                     : base.path.substr(0, slash + 1));
  merged.append(reference_path);
  return merged;
}

// Spaces and bytes 0x80-0xFF as %XX; false for other control bytes.
bool MakeSafe(std::string_view text, std::string& safe) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  safe.clear();
  safe.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the
    // comparisons and the table index.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    // 0xE9 becomes "%E9". A '%' passes through unchanged, so escapes already in the text are not
    // escaped twice.
    if (byte == ' ' || byte >= 0x80) {
      safe.push_back('%');
      safe.push_back(kHex[byte >> 4]);
      safe.push_back(kHex[byte & 15]);
    } else {
      safe.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> ResolveUri(std::string_view base_text, std::string_view reference_text) {
  std::string safe_base, safe_reference;
  if (!MakeSafe(base_text, safe_base) || !MakeSafe(reference_text, safe_reference))
    return std::nullopt;
  // The parts, and the target built from them, are views into the two safe strings, which must
  // stay alive and unchanged until the result is assembled.
  const UriParts base = Split(safe_base);
  const UriParts reference = Split(safe_reference);
  // Applies even when the reference is itself absolute.
  if (!base.scheme) return std::nullopt;

  // RFC 3986, 5.2.2, strict.
  UriParts target;
  std::string path;
  if (reference.scheme) {
    target.scheme = reference.scheme;
    target.authority = reference.authority;
    path = RemoveDotSegments(reference.path);
    target.query = reference.query;
  } else {
    target.scheme = base.scheme;
    if (reference.authority) {
      target.authority = reference.authority;
      path = RemoveDotSegments(reference.path);
      target.query = reference.query;
    } else {
      target.authority = base.authority;
      if (reference.path.empty()) {
        path = base.path;
        // An empty query still counts as present: "?" alone replaces the base's query, while an
        // empty reference or a bare "#x" keeps it.
        target.query = reference.query ? reference.query : base.query;
      } else {
        path = RemoveDotSegments(reference.path.front() == '/' ? std::string(reference.path)
                                                               : Merge(base, reference.path));
        target.query = reference.query;
      }
    }
  }
  // The base's fragment is never inherited.
  target.fragment = reference.fragment;

  // RFC 3986, 5.3.
  std::string result;
  // The scheme is set on both branches above, the base's having been checked.
  result.append(*target.scheme).push_back(':');
  if (target.authority) result.append("//").append(*target.authority);
  result.append(path);
  if (target.query) result.append("?").append(*target.query);
  if (target.fragment) result.append("#").append(*target.fragment);
  return result;
}

std::string UriScheme(std::string_view uri) {
  const UriParts parts = Split(uri);
  return parts.scheme ? AsciiLowerCase(*parts.scheme) : std::string();
}

}  // namespace sonavire::hls
