/*
 * Reads an integer from text on an all-or-nothing rule, and hashes text so that ASCII case makes
 * no difference. Both walk the bytes once and keep no state between calls.
 */
#include "presets/text_rules.h"

namespace sonavire {

int32_t ParseInt32Or(std::string_view text, int32_t fallback) noexcept {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);
  if (rest.empty()) return fallback;

  size_t hex_prefix = 0;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')
    hex_prefix = 1;
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    hex_prefix = 2;

  if (hex_prefix != 0) {
    std::string_view digits = rest.substr(hex_prefix);
    if (digits.empty()) return fallback;
    uint64_t value = 0;
    for (char c : digits) {
      const int d = HexDigitValue(c);
      if (d < 0) return fallback;
      value = value * 16 + uint64_t(d);
      // Tested after each digit, so the 64-bit value stays small enough for the next multiply
      // however many digits follow.
      if (value > 0xFFFFFFFFull) return fallback;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return fallback;
  // The negative side reaches one further: "-2147483648" is read, "2147483648" gives fallback.
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + uint64_t(c - '0');
    if (value > limit) return fallback;
  }
  const int64_t magnitude = static_cast<int64_t>(value);
  const int64_t signed_value = negative ? -magnitude : magnitude;
  return static_cast<int32_t>(signed_value);
}

uint64_t AsciiCaseHash(std::string_view text) noexcept {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(AsciiUpper(c));
    hash *= 1099511628211ull;
  }
  // Folds the high half into the low one, so a table that picks its slot by the low bits depends
  // on both.
  return hash ^ (hash >> 32);
}

}  // namespace sonavire
