/*
 * Cuts playlist text into tags and URIs and turns their raw text into checked values. The helpers
 * take a line filled by Next and pass it to Fail, so an error carries the number of the line at
 * fault. Fail throws and does not return, which is why the helpers dereference an optional right
 * after testing it. Names and values are views into the playlist text, which must outlive them.
 */
#include "hls/playlist_lines.h"

#include "base/ascii.h"
#include "hls/attribute_values.h"
#include "hls/playlist.h"
#include "web/url_reference.h"
#include "web/url_text.h"

namespace sonavire::hls::detail {

bool PlaylistLines::Next(PlaylistLine& line) {
  while (!done_) {
    const size_t end = rest_.find('\n');
    std::string_view text = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      // The flag marks the end because an empty rest_ cannot: text ending in LF leaves it empty
      // one pass early. "a\n" gives "a", then an empty last line that is skipped, then false.
      done_ = true;
      rest_ = {};
    } else {
      rest_.remove_prefix(end + 1);
    }
    // Counted before anything is skipped, so blank lines and comments keep the numbers in step
    // with the text.
    const size_t number = number_++;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Tested before trimming, so a tag must start in the first column: " #EXTINF:10" is trimmed
    // below, found to begin with '#' and skipped as a comment.
    if (text.substr(0, 4) == "#EXT") {
      const size_t colon = text.find(':');
      line.number = number;
      line.is_tag = true;
      line.name = TrimBlanks(text.substr(0, colon));
      line.value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
      return true;
    }
    text = TrimBlanks(text);
    if (text.empty() || text.front() == '#') continue;  // a blank line or a comment
    line.number = number;
    line.is_tag = false;
    line.name = {};
    line.value = text;
    return true;
  }
  return false;
}

void Fail(const PlaylistLine& line, std::string_view what) {
  throw PlaylistFailure{"line " + std::to_string(line.number) + ": " + std::string(what)};
}

std::string ResolvePlaylistUri(std::string_view base, std::string_view reference, const PlaylistLine& line) {
  // The base is the playlist's own URL, which ParsePlaylist has found to be http(s) and
  // free of control bytes: only the reference's control bytes can fail it.
  std::optional<std::string> uri = web::ResolveEscaped(base, reference);
  if (!uri) Fail(line, "the URI has control characters in it");
  if (!web::IsWebUrl(*uri)) Fail(line, "the URI is not http or https");
  if (uri->size() > kMaxUriBytes) Fail(line, "the URI is over " + std::to_string(kMaxUriBytes) + " bytes");
  return std::move(*uri);
}

AttributeList ReadAttributes(const PlaylistLine& line) {
  std::optional<AttributeList> list = AttributeList::Parse(line.value);
  if (!list) Fail(line, std::string(line.name) + " has a malformed attribute list");
  return std::move(*list);
}

std::optional<uint64_t> IntegerAttribute(const AttributeList& list, std::string_view name,
                                         const PlaylistLine& line) {
  const Attribute* attribute = list.Find(name);
  if (!attribute) return std::nullopt;
  const std::optional<uint64_t> value = ParseDecimalInteger(attribute->value);
  if (!value) Fail(line, std::string(name) + " is not a whole number");
  return value;
}

std::optional<std::string_view> TextAttribute(const AttributeList& list, std::string_view name) {
  const Attribute* attribute = list.Find(name);
  if (!attribute) return std::nullopt;
  return attribute->value;
}

bool YesNoAttribute(const AttributeList& list, std::string_view name, const PlaylistLine& line) {
  const Attribute* attribute = list.Find(name);
  // The comparison is exact: "yes" in lower case fails the line.
  if (!attribute || attribute->value == "NO") return false;
  if (attribute->value == "YES") return true;
  Fail(line, std::string(name) + " is neither YES nor NO");
}

void TextBudget::Spend(size_t bytes, const PlaylistLine& line) {
  // Added before the test, so a total exactly at the cap still passes. The count is unsigned:
  // refund no more than was spent, or it wraps.
  spent_ += bytes;
  if (spent_ > kMaxParsedTextBytes) Fail(line, "the playlist holds too much text");
}

}  // namespace sonavire::hls::detail
