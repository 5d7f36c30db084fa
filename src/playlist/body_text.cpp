/*
 * Chooses a conversion by the leading byte-order mark and returns an owned string in each case.
 * UTF-16 input is read unit by unit, with surrogate pairs joined into one code point, and passes
 * through the shared UTF-8 encoder, which replaces invalid values.
 */
#include "playlist/body_text.h"

#include <cstdint>

namespace sonavire::playlist {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool StartsWithBytes(std::string_view text, std::string_view bytes) {
  return text.substr(0, bytes.size()) == bytes;
}

std::string FromUtf16(std::string_view units, bool big_endian) {
  std::string out;
  // A two-byte unit takes at most three bytes in UTF-8 and a surrogate pair four, so one and a
  // half times the input is enough.
  out.reserve(units.size() + units.size() / 2);
  const size_t count = units.size() / 2;
  const auto unit = [&](size_t i) -> char32_t {
    const auto first = static_cast<uint8_t>(units[2 * i]);
    const auto second = static_cast<uint8_t>(units[2 * i + 1]);
    return big_endian ? (char32_t{first} << 8 | second) : (char32_t{second} << 8 | first);
  };
  for (size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low half, which has been used up.
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t code_point) {
  char32_t c = code_point;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte holds the top bits and later bytes six each: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string BodyText(std::string_view body) {
  if (StartsWithBytes(body, "\xEF\xBB\xBF")) return std::string(body.substr(3));
  if (StartsWithBytes(body, "\xFF\xFE")) return FromUtf16(body.substr(2), false);
  if (StartsWithBytes(body, "\xFE\xFF")) return FromUtf16(body.substr(2), true);
  return std::string(body);
}

}  // namespace sonavire::playlist
