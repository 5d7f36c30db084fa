/*
 * Locale-free helpers that change case, compare, trim and recognise blanks byte by byte. The
 * trimmers share one template and differ only in the predicate that picks the bytes to drop. They
 * return views into the caller's text, which must outlive the result, while the case converters
 * return new strings.
 */
#include "base/ascii.h"

namespace sonavire {
namespace {

// text without the bytes blank() holds at either end.
template <typename Blank>
std::string_view Trim(std::string_view text, Blank blank) noexcept {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // An all-blank text is used up by the first loop and comes back empty.
  return text;
}

}  // namespace

std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

bool AsciiSameText(std::string_view a, std::string_view b) noexcept {
  // Equal sizes let the loop index b by a's length.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsBlank(std::string_view text) noexcept {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and count
  // as blank.
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

std::string_view TrimControlsAndSpaces(std::string_view text) noexcept {
  return Trim(text, [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

std::string_view TrimBlanks(std::string_view text) noexcept { return Trim(text, IsSpaceOrTab); }

std::string_view TrimAsciiWhitespace(std::string_view text) noexcept { return Trim(text, IsAsciiWhitespace); }

std::string_view TrimSpaces(std::string_view text) noexcept {
  return Trim(text, [](char c) { return c == ' '; });
}

size_t UnicodeBlankLength(std::string_view utf8, size_t at) noexcept {
  // Reads past the end give 0, which no pattern below contains, so E2 80 at the end of the text
  // yields 0.
  const auto byte = [&](size_t n) -> unsigned {
    return at + n < utf8.size() ? static_cast<unsigned char>(utf8[at + n]) : 0u;
  };
  const unsigned first = byte(0), second = byte(1), third = byte(2);
  if (first == 0xC2 && second == 0xA0) return 2;                   // U+00A0
  if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
  if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
  if (first == 0xE2 && second == 0x80 &&                           // U+2000 to U+200A,
      ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF))
    return 3;  // U+2028, U+2029, U+202F
  return 0;
}

}  // namespace sonavire
