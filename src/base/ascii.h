#pragma once
// ASCII rules for bytes from servers and files: letter case, hex digits and blanks.
// Strings are byte strings; nothing here looks at a locale. Pure functions: any thread,
// no locks; only the functions that return a new std::string can throw (std::bad_alloc).
//
// Blanks: this is the one place that says what is blank. The formats we read do not agree
// on it, and a text must be trimmed by the rule of the format it came in, or bytes the
// format counts as content are lost (or kept where the format drops them):
//   - IsSpaceOrTab, TrimBlanks: space and tab. HTTP's optional whitespace, INI lines,
//     file names, the icy-metaint value. A CR or a control byte is content there.
//   - IsBlank, TrimControlsAndSpaces: every byte from 0 to 32. Whether a name, value or
//     title says anything at all (a tag's value of "\r" says nothing).
//   - IsAsciiWhitespace, TrimAsciiWhitespace: space, tab, CR, LF, VT and FF (C's isspace).
//     What may stand around an entry or a title in a playlist; other control bytes there
//     are a sign of a binary file, not blanks.
//   - IsMarkupSpace: space, tab, CR and LF, the white space of XML's and JSON's syntax
//     (between tags, attributes, tokens); not a rule for the texts they hold.
//   - TrimSpaces: byte 32 only. The directory's texts, whose control bytes are made
//     spaces (or refused) by the caller first, so a tab is never trimmed into a URL.
//   - UnicodeBlankLength: the blanks beyond ASCII that show as a space or break a line;
//     an address to play may not hold them.

#include <cstddef>
#include <string>
#include <string_view>

namespace sonavire {

// 'A' to 'Z' become 'a' to 'z'; every other byte is kept.
constexpr char AsciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// 'a' to 'z' become 'A' to 'Z'; every other byte is kept.
constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with AsciiLower / AsciiUpper applied to every byte.
std::string AsciiLowerCase(std::string_view text);
std::string AsciiUpperCase(std::string_view text);

// True when a and b are equal once ASCII letters are compared without regard to case;
// every other byte must match exactly.
bool AsciiSameText(std::string_view a, std::string_view b) noexcept;

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Space and horizontal tab: the blanks of HTTP's optional whitespace and of INI lines.
constexpr bool IsSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// text without the spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text) noexcept;

// True when nothing is left after removing bytes 0 to 32 from both ends.
bool IsBlank(std::string_view text) noexcept;

// text without the bytes 0 to 32 at either end.
std::string_view TrimControlsAndSpaces(std::string_view text) noexcept;

// Space, tab, CR, LF, vertical tab and form feed.
constexpr bool IsAsciiWhitespace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// text without IsAsciiWhitespace bytes at either end.
std::string_view TrimAsciiWhitespace(std::string_view text) noexcept;

// Space, tab, CR and LF.
constexpr bool IsMarkupSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// text without the spaces (byte 32) at either end.
std::string_view TrimSpaces(std::string_view text) noexcept;

// The length of the UTF-8 sequence at utf8[at] when it is one of Unicode's blanks that
// show as a space or break a line: U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000; 0 otherwise (a sequence cut short by the end included).
size_t UnicodeBlankLength(std::string_view utf8, size_t at) noexcept;

}  // namespace sonavire
