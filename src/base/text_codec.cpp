/*
 * Turns UTF-16, Latin-1 and Windows-1252 bytes into UTF-8, checks and cuts UTF-8, and
 * percent-encodes bytes. The three converters only work out code points; AppendUtf8 writes the
 * sequences and replaces what cannot be encoded, so they need no checks of their own. Bytes pass
 * through unsigned char before arithmetic, because a plain char may be negative from 0x80 up.
 */
#include "base/text_codec.h"

#include "base/ascii.h"

namespace sonavire {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of Windows-1252 is the same as Latin-1.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr bool IsContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

void AppendUtf8(std::string& out, char32_t code_point) {
  char32_t c = code_point;
  // Replaced before the length is chosen, so the branches below see only values they can encode.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, gives E2 82 AC: its top 4 bits, then two groups of 6.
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

std::string Utf16ToUtf8(std::string_view bytes, ByteOrder order, OddLastByte odd) {
  std::string out;
  // A two-byte unit gives at most three bytes and a surrogate pair four, so only a replaced odd
  // byte can outgrow this.
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t count = bytes.size() / 2;
  const auto unit = [&](size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return order == ByteOrder::kBigEndian ? (char32_t{first} << 8 | second) : (char32_t{second} << 8 | first);
  };
  for (size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    // The low unit is skipped only when the pair is whole; otherwise it is converted in its own
    // turn, so D800 0041 gives U+FFFD and then "A".
    if (IsHighSurrogate(u) && i + 1 < count) {
      const char32_t low = unit(i + 1);
      if (IsLowSurrogate(low)) {
        AppendUtf8(out, FromSurrogates(u, low));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
  }
  if (bytes.size() % 2 != 0 && odd == OddLastByte::kReplaced) AppendUtf8(out, kReplacementCharacter);
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t{byte});
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) noexcept {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // The range the second byte must fall in; it rules out overlong forms, surrogates
    // and code points above U+10FFFF.
    unsigned char second_min = 0x80, second_max = 0xBF;
    // Leads 0x80 to 0xC1 and 0xF5 up match no branch: they are continuation bytes, or could only
    // start overlong forms or values above U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return false;
    }
    // Keeps the reads below inside bytes; i is less than the size here, so the subtraction cannot
    // wrap.
    if (bytes.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < second_min || second > second_max) return false;
    for (size_t k = 2; k < length; ++k)
      if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    i += length;
  }
  return true;
}

std::string_view CutAtCharacter(std::string_view utf8, size_t max_bytes) noexcept {
  if (utf8.size() <= max_bytes) return utf8;
  // end indexes the first byte dropped, which exists because the text is longer than max_bytes. E2
  // 82 AC cut to 2 looks at AC, then 82, stops at E2 and leaves nothing.
  size_t end = max_bytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(utf8[end]))) --end;
  return utf8.substr(0, end);
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::string PercentEncode(std::string_view text, const ByteSet& kept, ExistingEscapes existing) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only the '%' is let through here; its two digits are judged by kept in later rounds, so kept
    // must hold the hex digits for an escape to survive whole. With the default set "%2F" stays,
    // while a final "%" or "%2" gets its '%' escaped.
    const bool escape_already = existing == ExistingEscapes::kKept && c == '%' && i + 2 < text.size() &&
                                HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0;
    if (escape_already || kept.Has(c))
      out += c;
    else
      AppendPercentEscape(out, static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace sonavire
