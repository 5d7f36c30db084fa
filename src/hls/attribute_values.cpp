/*
 * Turns attribute text into numbers, key bytes, resolutions and byte ranges, or into nullopt when
 * any character does not fit. The readers trim the blanks around their input first and then check
 * what is left. ParseResolution and ParseByteRange split at their separator and hand the parts to
 * ParseDecimalInteger, which trims again, so they test for blanks next to the separator
 * themselves.
 */
#include "hls/attribute_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/ascii.h"

namespace sonavire::hls {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint64_t> ParseDecimalInteger(std::string_view text) noexcept {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since an unsigned overflow would wrap silently. With value
    // 1844674407370955161, a digit 5 passes and gives the 64-bit maximum, 18446744073709551615; a
    // digit 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> ParseDecimalFloat(std::string_view text) noexcept {
  text = TrimBlanks(text);
  size_t digits = 0;
  size_t dots = 0;
  // This scan keeps out what from_chars would accept by itself, such as "-1", "inf" and "nan".
  for (const char c : text) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++dots;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || dots > 1) return std::nullopt;
  double value = 0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::array<uint8_t, 16>> ParseHex128(std::string_view text) noexcept {
  text = TrimBlanks(text);
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  const std::string_view digits = text.substr(2);
  if (digits.size() > 32) return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  // Digits fill the number from its low end: the last digit is the low nibble of byte 15.
  for (size_t i = 0; i < digits.size(); ++i) {
    // Walks from the last digit to the first. For "0x1A2", '2' and 'A' make byte 15 0xA2, then '1'
    // makes byte 14 0x01; the bytes before them stay zero.
    const int nibble = HexValue(digits[digits.size() - 1 - i]);
    if (nibble < 0) return std::nullopt;
    uint8_t& byte = bytes[15 - i / 2];
    byte = static_cast<uint8_t>(byte | (i % 2 == 0 ? nibble : nibble << 4));
  }
  return bytes;
}

std::optional<Resolution> ParseResolution(std::string_view text) noexcept {
  text = TrimBlanks(text);
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> width = ParseDecimalInteger(text.substr(0, x));
  // "640 x 360" gets this far because both parts are trimmed, and the test below refuses it. That
  // test reads text[x - 1] only after width is known to have a value, so x is at least 1 there.
  const std::optional<uint64_t> height = ParseDecimalInteger(text.substr(x + 1));
  // Blanks belong around the whole value only.
  if (!width || !height || IsSpaceOrTab(text[x - 1]) || x + 1 >= text.size() || IsSpaceOrTab(text[x + 1]))
    return std::nullopt;
  return Resolution{*width, *height};
}

std::optional<ByteRangeText> ParseByteRange(std::string_view text) noexcept {
  text = TrimBlanks(text);
  const size_t at = text.find('@');
  // Without an '@', at is npos and substr takes the whole text as the length.
  const std::string_view length_text = text.substr(0, at);
  if (length_text.empty() || IsSpaceOrTab(length_text.back())) return std::nullopt;
  const std::optional<uint64_t> length = ParseDecimalInteger(length_text);
  if (!length) return std::nullopt;
  ByteRangeText range{*length, std::nullopt};
  if (at != std::string_view::npos) {
    const std::string_view offset_text = text.substr(at + 1);
    if (offset_text.empty() || IsSpaceOrTab(offset_text.front())) return std::nullopt;
    range.offset = ParseDecimalInteger(offset_text);
    // Subtracting from the maximum avoids the overflow that adding offset and length could cause;
    // an end of exactly the maximum is accepted.
    if (!range.offset || *range.offset > std::numeric_limits<uint64_t>::max() - *length) return std::nullopt;
  }
  return range;
}

}  // namespace sonavire::hls
