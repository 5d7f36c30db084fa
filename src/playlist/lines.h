#pragma once
// Lines of playlist text. Playlists are written on every system: a line ends with LF,
// CR LF or a lone CR. What may stand around a URL or a title is ASCII whitespace
// (IsAsciiWhitespace, TrimAsciiWhitespace in base/ascii.h). Plain value types and pure
// functions: any thread, never throw.

#include <optional>
#include <string_view>

namespace sonavire::playlist {

// Hands out the lines of a text in order, each without its line end. A text ending in a
// line end has no empty line after it. Views into the text, which must outlive them.
class LineReader {
 public:
  explicit LineReader(std::string_view text) noexcept : rest_(text) {}

  // The next line, or nullopt after the last one.
  std::optional<std::string_view> Next() noexcept;

 private:
  std::string_view rest_;
};

// True when text begins with prefix, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;

}  // namespace sonavire::playlist
