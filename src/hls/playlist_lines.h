#pragma once
// What the master and media playlist readers share: the playlist's lines one at a time,
// the failure they throw, URIs resolved the one way we accept them, typed attributes, and
// the cap on the text a parsed playlist holds. Internal to ParsePlaylist.
//
// Pure: any thread, no locks. Throws PlaylistFailure and std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hls/attribute_list.h"

namespace sonavire::hls::detail {

// A line that is a tag or a URI; blank lines and comments never show up.
struct PlaylistLine {
  size_t number = 0;       // 1-based, in the whole text
  bool is_tag = false;     // a line starting "#EXT"
  std::string_view name;   // a tag's name, e.g. "#EXTINF"; empty for a URI
  std::string_view value;  // a tag's text after the first ':' (untrimmed); a URI, trimmed
};

class PlaylistLines {
 public:
  // `text` is the playlist after its #EXTM3U line; `first_number` is its first line's number.
  PlaylistLines(std::string_view text, size_t first_number) : rest_(text), number_(first_number) {}

  // Fills `line` with the next tag or URI; false once the text is used up. Lines end in
  // LF; a CR before it is dropped.
  bool Next(PlaylistLine& line);

 private:
  std::string_view rest_;
  size_t number_;
  bool done_ = false;
};

// Thrown by the readers; ParsePlaylist turns it into a PlaylistError.
struct PlaylistFailure {
  std::string detail;
};

// Throws PlaylistFailure "line N: <what>".
[[noreturn]] void Fail(const PlaylistLine& line, std::string_view what);

// `reference` resolved against `base` and escaped (web::ResolveEscaped: printable ASCII);
// fails the line when the reference holds a control byte, or unless the result is http or
// https and at most kMaxUriBytes long.
std::string ResolvePlaylistUri(std::string_view base, std::string_view reference, const PlaylistLine& line);

// The line's value as an attribute list; fails the line when it is malformed.
AttributeList ReadAttributes(const PlaylistLine& line);

// Typed attributes: nullopt when the attribute is absent; a value that is present but
// malformed fails the line. Quotes around any value are accepted.
std::optional<uint64_t> IntegerAttribute(const AttributeList& list, std::string_view name,
                                         const PlaylistLine& line);
std::optional<std::string_view> TextAttribute(const AttributeList& list, std::string_view name);
// YES is true, NO (or absent) false; anything else fails the line.
bool YesNoAttribute(const AttributeList& list, std::string_view name, const PlaylistLine& line);

// Counts the bytes of text a parsed playlist holds against kMaxParsedTextBytes.
class TextBudget {
 public:
  // Fails the line once the total goes over the cap.
  void Spend(size_t bytes, const PlaylistLine& line);
  void Refund(size_t bytes) noexcept { spent_ -= bytes; }

 private:
  size_t spent_ = 0;
};

}  // namespace sonavire::hls::detail
