#pragma once
// The one text codec of the program: code points to UTF-8, UTF-16 and the single-byte
// encodings to UTF-8, the UTF-8 checks and cuts, and percent-encoding. Strings are byte
// strings. Every converter gives some text for every input: what is no character comes
// out as U+FFFD, never as an error. (JSON's \u escapes are read by the directory's
// reader with the surrogate rules below; the blanks are in base/ascii.h.)
//
// Pure functions: any thread, no locks; those returning or appending to a std::string
// throw only std::bad_alloc, the rest never throw.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonavire {

// U+FFFD, what every converter here writes for what is no character.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// UTF-16's surrogates: a high one (U+D800 to U+DBFF) followed by a low one (U+DC00 to
// U+DFFF) stands for one code point from U+10000; either one alone stands for nothing.
constexpr bool IsHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr char32_t FromSurrogates(char32_t high, char32_t low) noexcept {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// code_point as UTF-8, one to four bytes; what is no Unicode scalar value (a surrogate,
// anything above U+10FFFF) as U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

enum class ByteOrder { kLittleEndian, kBigEndian };

// What becomes of a last byte that makes no whole UTF-16 unit.
enum class OddLastByte {
  kDropped,   // a text cut short: what came before is kept, the half unit is not
  kReplaced,  // written as U+FFFD, so the reader sees that something was there
};

// UTF-16 code units (two bytes each, in order) as UTF-8: a high surrogate followed by a
// low one is one code point; any other surrogate, alone or out of order, is U+FFFD; a
// zero unit is a NUL. A byte-order mark is not looked at: it is U+FEFF like any other.
std::string Utf16ToUtf8(std::string_view bytes, ByteOrder order, OddLastByte odd);

// Latin-1 (ISO-8859-1) bytes as UTF-8: each byte is the code point of its value.
std::string Latin1ToUtf8(std::string_view bytes);

// Windows-1252 bytes as UTF-8: Latin-1 but for 0x80 to 0x9F, which hold the euro sign,
// typographic quotes, dashes and a few letters. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same value.
std::string Windows1252ToUtf8(std::string_view bytes);

// True when bytes are valid UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view bytes) noexcept;

// utf8 cut to at most max_bytes without splitting a character: when the cut falls on a
// continuation byte (10xxxxxx), it moves back over every continuation byte before it and
// then before the byte they follow, the one that starts the sequence. In text that is not
// UTF-8 that can be far back: "ab" and 300 continuation bytes cut to 100 give "a".
std::string_view CutAtCharacter(std::string_view utf8, size_t max_bytes) noexcept;

// A set of byte values, for PercentEncode.
class ByteSet {
 public:
  constexpr ByteSet() noexcept = default;
  // The bytes of chars.
  constexpr explicit ByteSet(std::string_view chars) noexcept { Add(chars); }
  // Every byte from first to last, both included.
  static constexpr ByteSet Range(unsigned char first, unsigned char last) noexcept {
    ByteSet set;
    for (unsigned value = first; value <= last; ++value) set.Set(static_cast<unsigned char>(value), true);
    return set;
  }

  constexpr ByteSet& Add(std::string_view chars) noexcept {
    for (const char c : chars) Set(static_cast<unsigned char>(c), true);
    return *this;
  }
  constexpr ByteSet& Remove(std::string_view chars) noexcept {
    for (const char c : chars) Set(static_cast<unsigned char>(c), false);
    return *this;
  }
  constexpr bool Has(char c) const noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return (bits_[byte >> 6] >> (byte & 63)) & 1u;
  }

 private:
  constexpr void Set(unsigned char byte, bool on) noexcept {
    const uint64_t bit = uint64_t{1} << (byte & 63);
    bits_[byte >> 6] = on ? (bits_[byte >> 6] | bit) : (bits_[byte >> 6] & ~bit);
  }
  std::array<uint64_t, 4> bits_{};
};

// RFC 3986's unreserved characters: A-Z a-z 0-9 - . _ ~, which mean the same escaped or
// not.
inline constexpr ByteSet kUrlUnreserved =
    ByteSet::Range('A', 'Z').Add("abcdefghijklmnopqrstuvwxyz0123456789-._~");

// What PercentEncode does with a '%' that starts an escape ('%' and two hex digits).
enum class ExistingEscapes {
  kEncoded,  // text is plain text: every '%' not in kept becomes %25
  kKept,     // text may hold escapes already: those stay, so encoding twice is encoding once
};

// text with every byte that kept does not hold written as '%' and two upper-case hex
// digits; the bytes in kept as they are.
std::string PercentEncode(std::string_view text, const ByteSet& kept = kUrlUnreserved,
                          ExistingEscapes existing = ExistingEscapes::kEncoded);

// '%' and the two upper-case hex digits of byte.
void AppendPercentEscape(std::string& out, unsigned char byte);

}  // namespace sonavire
