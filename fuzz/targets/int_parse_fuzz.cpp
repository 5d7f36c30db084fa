// Fuzz target for the integer parses of untrusted text: ParseInt32Or (preset file values)
// and ParseIcyMetaint (the server's icy-metaint header). The whole input is the text;
// each result must equal a plain reference written from the stated rule, which counts
// significant digits instead of watching for overflow as it goes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "presets/text_rules.h"
#include "source/icy_demuxer.h"
#include "support/check.h"

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDecimal(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// Spaces, then [+-]decimal within int32, or ($|x|X|0x|0X)hex of up to 32 bits; else none.
std::optional<int32_t> ReferenceStrToInt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (!text.starts_with(prefix)) continue;
    const std::string_view digits = text.substr(prefix.size());
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
      if (HexValue(c) < 0) return std::nullopt;
    const std::string_view significant = WithoutLeadingZeros(digits);
    if (significant.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : significant) value = value * 16 + static_cast<uint32_t>(HexValue(c));
    return static_cast<int32_t>(value);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (!IsDecimal(c)) return std::nullopt;
  const std::string_view significant = WithoutLeadingZeros(text);
  if (significant.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (const char c : significant) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Blanks (space, tab) around decimal digits, 1..INT32_MAX; else 0.
int32_t ReferenceMetaint(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  for (const char c : text)
    if (!IsDecimal(c)) return 0;
  const std::string_view significant = WithoutLeadingZeros(text);
  if (significant.size() > 10) return 0;
  int64_t value = 0;
  for (const char c : significant) value = value * 10 + (c - '0');
  return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Two fallbacks that differ in every bit tell "parsed" from "fell back" apart.
  constexpr int32_t kFallbackA = 0x2468ACE1;
  constexpr int32_t kFallbackB = ~kFallbackA;
  const std::optional<int32_t> expected = ReferenceStrToInt(text);
  FUZZ_CHECK(sonavire::ParseInt32Or(text, kFallbackA) == expected.value_or(kFallbackA));
  FUZZ_CHECK(sonavire::ParseInt32Or(text, kFallbackB) == expected.value_or(kFallbackB));

  const int32_t metaint = sonavire::engine::ParseIcyMetaint(text);
  FUZZ_CHECK(metaint >= 0);
  FUZZ_CHECK(metaint == ReferenceMetaint(text));
  return 0;
}
