#pragma once
// The value types of playlist attributes and tags (RFC 8216, 4.2), read from text. Each
// reader takes the whole value, blanks (space, tab) around it allowed, and returns
// nothing for anything it does not fully accept: no partial reads, no wrap-around.
//
// Pure functions: any thread, no locks; nothing here throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sonavire::hls {

struct Resolution {
  uint64_t width = 0;
  uint64_t height = 0;
  bool operator==(const Resolution&) const = default;
};

// A sub-range of a resource: `length` bytes starting at byte `offset`.
struct ByteRange {
  uint64_t length = 0;
  uint64_t offset = 0;
  bool operator==(const ByteRange&) const = default;
};

// decimal-integer: one or more digits 0-9 whose value fits 64 bits.
std::optional<uint64_t> ParseDecimalInteger(std::string_view text) noexcept;

// decimal-floating-point: digits with at most one '.', at least one digit, no sign and no
// exponent ("10", "9.976", "0.5", "5."); the value must be finite.
std::optional<double> ParseDecimalFloat(std::string_view text) noexcept;

// hexadecimal-sequence as a 128-bit number: "0x" or "0X", then 1 to 32 hex digits of
// either case, big-endian; fewer than 32 digits are the same number with zeros in front.
std::optional<std::array<uint8_t, 16>> ParseHex128(std::string_view text) noexcept;

// decimal-resolution: "<width>x<height>", two decimal-integers.
std::optional<Resolution> ParseResolution(std::string_view text) noexcept;

// A byte range "<length>[@<offset>]": offset nullopt when it is not given. The range's
// end (offset + length) must fit 64 bits.
struct ByteRangeText {
  uint64_t length = 0;
  std::optional<uint64_t> offset;
};
std::optional<ByteRangeText> ParseByteRange(std::string_view text) noexcept;

}  // namespace sonavire::hls
