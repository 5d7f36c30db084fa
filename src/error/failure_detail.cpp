/*
 * Builds the sentences that tell a listener why a stream failed. Reason phrases, media types,
 * schemes and hosts come from outside, so they pass through Showable, which gives a text back
 * whole or empty, and the sentence then has a wording that does without it. MediaType and
 * UrlScheme first reduce their input to a lower-case word that can be compared exactly. No state
 * is kept between calls, so they can come in any order.
 */
#include "error/failure_detail.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/ascii.h"

namespace sonavire::engine {
namespace {

bool IsSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) {
  return IsSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A Content-Type without its parameters, blanks and letter case.
std::string MediaType(std::string_view content_type) {
  // Without a ';' find gives npos and substr takes the whole text. " Audio/MPEG; rate=1" becomes
  // "audio/mpeg".
  return AsciiLowerCase(TrimBlanks(content_type.substr(0, content_type.find(';'))));
}

// The comparison is exact, so type has to come from MediaType. Some of these types start with
// "audio/", which is why NoAudioSentence asks this before MayBeAudio.
bool IsPlaylistType(std::string_view type) {
  static constexpr std::string_view kPlaylists[] = {
      "audio/x-scpls",       "audio/scpls",           "audio/x-mpegurl",
      "audio/mpegurl",       "application/x-mpegurl", "application/vnd.apple.mpegurl",
      "application/pls+xml", "application/xspf+xml",  "audio/x-ms-asx",
      "video/x-ms-asf",
  };
  return std::find(std::begin(kPlaylists), std::end(kPlaylists), type) != std::end(kPlaylists);
}

// A type that claims (or does not deny) audio: the decoder's failure is then about the
// bytes, not the type.
bool MayBeAudio(std::string_view type) {
  return type.empty() || type.starts_with("audio/") || type == "application/ogg" ||
         type == "application/octet-stream" || type == "binary/octet-stream";
}

}  // namespace

// The views returned are of string literals, so they stay valid for as long as the program runs.
std::string_view StandardReasonPhrase(int status) noexcept {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

// A text is never shortened: one byte too many or one byte outside printable ASCII, such as any
// byte of an accented UTF-8 letter, gives an empty view. The result points into the caller's text
// and must not outlive it.
std::string_view Showable(std::string_view text, size_t limit) noexcept {
  if (text.empty() || text.size() > limit) return {};
  for (const char c : text)
    if (c < 0x20 || c > 0x7E) return {};
  return text;
}

std::string StatusSentence(int status, std::string_view status_line) {
  if (status <= 0) return "The server did not answer with a valid status.";
  // The reason phrase is what follows the first word and the three digits.
  std::string_view reason;
  // "HTTP/1.1 404 Not Found" leaves "404 Not Found" after the first word, and "Not Found" after
  // three more bytes. "HTTP/1.1 404" leaves just three bytes, so the standard phrase is used. The
  // digits are skipped unread: the number shown is the status argument.
  const size_t word_end = status_line.find_first_of(" \t");
  if (word_end != std::string_view::npos) {
    const std::string_view rest = TrimBlanks(status_line.substr(word_end));
    if (rest.size() > 3) reason = TrimBlanks(rest.substr(3));
  }
  reason = Showable(reason);
  if (reason.empty()) reason = StandardReasonPhrase(status);
  std::string sentence = "The server answered " + std::to_string(status);
  if (!reason.empty()) {
    sentence += ' ';
    sentence += reason;
  }
  // A reason phrase that ends in a full stop of its own does not get a second one.
  if (sentence.back() != '.') sentence += '.';
  return sentence;
}

std::string DurationWords(std::chrono::milliseconds duration) {
  // A negative duration counts as zero and reads "0 seconds".
  const long long ms = std::max<long long>(duration.count(), 0);
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  char number[32];
  // The remainder is padded to three digits, so 1050 ms is "1.050" and then "1.05". It is not zero
  // here, so trimming zeros stops at a digit after the point.
  std::snprintf(number, sizeof number, "%lld.%03lld", ms / 1000, ms % 1000);
  std::string words(number);
  while (words.back() == '0') words.pop_back();
  return words + " seconds";
}

std::string LocalClockTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime shares one between threads. A time
  // it cannot convert shows as dashes.
  if (localtime_r(&seconds, &local) == nullptr) return "--:--:--";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string StreamGoneSentence(int status, std::string_view clock_time) {
  return "The station's stream is gone (" + std::to_string(status) + ") since " + std::string(clock_time) +
         ".";
}

std::string UrlScheme(std::string_view url) {
  url = TrimBlanks(url);
  if (url.empty() || !IsSchemeStart(url.front())) return {};
  size_t end = 1;
  while (end < url.size() && IsSchemeChar(url[end])) ++end;
  // The scheme counts only when a colon ends it: "ftp" alone or "example.org/x" has none.
  if (end >= url.size() || url[end] != ':') return {};
  // "localhost:8000/stream" is a host and a port, not a scheme.
  if (end + 1 < url.size() && IsDigit(url[end + 1])) return {};
  return AsciiLowerCase(url.substr(0, end));
}

// Goes from the plainest fault to the least specific, and each test relies on those before it. It
// does not check the address: the caller must have refused it already, as even a well-formed http
// address would get the last sentence.
std::string UnplayableUrlSentence(std::string_view url) {
  if (TrimBlanks(url).empty()) return "No address was given.";
  if (url.find('\0') != std::string_view::npos)
    return "The address contains a NUL character, which is not allowed.";
  const std::string scheme = UrlScheme(url);
  if (scheme.empty()) return "The address does not start with http:// or https://.";
  if (scheme != "http" && scheme != "https") {
    // A scheme consists of printable characters only, so what can fail here is its length: 33
    // characters or more are not named.
    const std::string_view shown = Showable(scheme, 32);
    if (shown.empty()) return "The address is not an http or https address, which are the only ones played.";
    return "The address uses the " + std::string(shown) +
           " scheme; only http and https addresses can be played.";
  }
  return "The address is not a valid " + scheme + " address.";
}

// The playlist test comes first, then types that are not audio, and what is left is blamed on the
// bytes. A type not fit to show skips both tests and ends in the last sentences.
std::string NoAudioSentence(std::string_view content_type, std::string_view format) {
  const std::string type = MediaType(content_type);
  const std::string_view shown_type = Showable(type);
  if (!shown_type.empty() && IsPlaylistType(type))
    return "The server sent a playlist (" + std::string(shown_type) + ") instead of the stream itself.";
  if (!shown_type.empty() && !MayBeAudio(type))
    return "The server sent " + std::string(shown_type) + ", which is not audio.";
  std::string_view known = Showable(format, 40);
  // The decoder's format is preferred and the type stands in for it: "audio/mpeg" without a format
  // gives "(audio/mpeg)". The octet-stream types say nothing about the format, so they are not
  // shown.
  if (known.empty() && type != "application/octet-stream" && type != "binary/octet-stream")
    known = shown_type;
  if (known.empty()) return "The stream could not be decoded as audio.";
  return "The stream could not be decoded as audio (" + std::string(known) + ").";
}

}  // namespace sonavire::engine

namespace sonavire::engine {
namespace {

// "The station at host" or "The station".
std::string TheStationAt(std::string_view host) {
  const std::string_view shown = Showable(host, 253);
  return shown.empty() ? std::string("The station") : "The station at " + std::string(shown);
}

// Brings its own leading space, so callers put none before it, and a text left out leaves no gap
// in the sentence.
std::string InParenthesesIfShown(std::string_view text) {
  const std::string_view shown = Showable(text, 253);
  return shown.empty() ? std::string() : " (" + std::string(shown) + ")";
}

}  // namespace

// With an empty from and "plain.example" as to, this reads "The station redirected from https to
// plain http (plain.example), which is not followed."
std::string DowngradeSentence(std::string_view from, std::string_view to) {
  return TheStationAt(from) + " redirected from https to plain http" + InParenthesesIfShown(to) +
         ", which is not followed.";
}

// Unlike the host and the address, kind goes in unchecked and with its article, so it has to be
// wording of the program's own, such as "a private address".
std::string InwardRedirectSentence(std::string_view from, std::string_view kind, std::string_view address) {
  return TheStationAt(from) + " redirected to " + std::string(kind) + InParenthesesIfShown(address) +
         ", which is not followed.";
}

// The subject is the refused host, not the station that named it. When neither host nor address
// can be shown, it reads "An address, named by a public server, is at a private address, which is
// not followed."
std::string InwardAddressSentence(std::string_view to, std::string_view kind, std::string_view address) {
  const std::string_view shown = Showable(to, 253);
  const std::string subject = shown.empty() ? std::string("An address") : "The address " + std::string(shown);
  return subject + ", named by a public server, is at " + std::string(kind) + InParenthesesIfShown(address) +
         ", which is not followed.";
}

}  // namespace sonavire::engine
