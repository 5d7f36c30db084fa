/*
 * Cuts strings off the front of a frame's bytes and turns them into UTF-8. TakeId3String finds the
 * end of the string, moves the caller's span past it and decodes the piece it cut. Latin-1 and
 * UTF-16 both go through AppendUtf8 one code point at a time, while UTF-8 bytes are copied without
 * a check. The span is the only state, so a frame with several strings is read by calling again
 * with the same span.
 */
#include "hls/id3_text.h"

namespace sonavire::hls {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> char32_t {
    const uint8_t first = bytes[2 * i];
    const uint8_t second = bytes[2 * i + 1];
    return big_endian ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
  };
  for (size_t i = 0; i < units; ++i) {
    const char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c);
  }
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
  return out;
}

}  // namespace

std::string Latin1ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const uint8_t b : bytes) AppendUtf8(out, b);
  return out;
}

std::string TakeId3String(std::span<const uint8_t>& bytes, Id3Encoding encoding) {
  const bool wide = encoding == Id3Encoding::Utf16 || encoding == Id3Encoding::Utf16Be;
  size_t end = 0;
  size_t terminator = 0;
  if (wide) {
    while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
    // Steps of two keep to whole code units, so the two zeros in the middle of 41 00 00 01 do not
    // end the string. Without a terminator the text runs to the full size, which leaves an odd
    // last byte for Utf16ToUtf8 to replace.
    if (end + 1 < bytes.size()) {
      terminator = 2;
    } else {
      end = bytes.size();
    }
  } else {
    while (end < bytes.size() && bytes[end] != 0) ++end;
    if (end < bytes.size()) terminator = 1;
  }
  std::span<const uint8_t> text = bytes.first(end);
  bytes = bytes.subspan(end + terminator);

  switch (encoding) {
    case Id3Encoding::Latin1:
      return Latin1ToUtf8(text);
    case Id3Encoding::Utf8:
      return std::string(text.begin(), text.end());
    case Id3Encoding::Utf16:
    case Id3Encoding::Utf16Be: {
      bool big_endian = encoding == Id3Encoding::Utf16Be;
      const bool mark = text.size() >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) ||
                                             (text[0] == 0xFE && text[1] == 0xFF));
      if (mark) {
        // A mark overrides the declared encoding, even Utf16Be.
        big_endian = text[0] == 0xFE;
        text = text.subspan(2);
      }
      return Utf16ToUtf8(text, big_endian);
    }
  }
  return {};
}

}  // namespace sonavire::hls
