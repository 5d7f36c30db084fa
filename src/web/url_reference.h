#pragma once
// URI references (RFC 3986): splitting one into its parts, resolving a relative reference
// against the URL of the document it came in (a playlist; section 5.2, strict), removing
// dot segments, and the normal form under which two spellings of one URL compare equal.
// Text is bytes. Whether a URL is one we may open is the caller's to judge, with
// url_text.h and IsWebUrl.
//
// Pure functions: any thread, no locks. Those returning std::string throw only
// std::bad_alloc; the rest never throw.

#include <optional>
#include <string>
#include <string_view>

namespace sonavire::web {

// The five parts of a URI reference (RFC 3986 appendix B), as views into its text; a part
// that is absent is nullopt (an empty query "x?" is present and empty). A scheme counts
// only when it is one by the RFC's grammar (a letter, then letters, digits, + - .), so
// "my song: live.mp3" is a relative path, not a URL of scheme "my song".
struct UrlParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

UrlParts SplitUrlReference(std::string_view reference) noexcept;

// The parts put together again (RFC 3986 section 5.3). A path that begins with "//" and
// has no authority is written after "/.", so that it reads back as a path, not a host:
// "http:/.//h" resolved is "http:/.//h", never "http://h".
std::string JoinUrlParts(const UrlParts& parts);

// RFC 3986 section 5.2.4: "." and ".." segments removed from a path.
std::string RemoveDotSegments(std::string_view path);

// The absolute form of reference, taken relative to base (RFC 3986 section 5.2.2, strict:
// "http:x" is absolute). A reference with a scheme stands on its own; otherwise base must
// have one, or there is nothing to resolve against and the result is nullopt.
std::optional<std::string> ResolveReference(std::string_view base, std::string_view reference);

// The form in which equal URLs compare equal: scheme and host in lower case, the default
// port (80 for http, 443 for https) and the fragment dropped, an empty path as "/", dot
// segments removed, percent-escapes of unreserved characters decoded and the others in
// upper case, put together by JoinUrlParts. Text without a scheme comes back as it is.
std::string NormaliseUrl(std::string_view url);

// The scheme of url in lower case ("http"), or empty when it has none by the grammar above.
std::string UrlScheme(std::string_view url);

// True when url has the scheme http or https, in any case: the only ones the engine fetches.
// Nothing else about it is checked.
bool IsWebUrl(std::string_view url) noexcept;

}  // namespace sonavire::web
