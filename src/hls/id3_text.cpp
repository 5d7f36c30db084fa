/*
 * Takes one string off the front of a frame's bytes and returns it as UTF-8. The caller's span is
 * moved past the string and its terminator, so repeated calls read consecutive strings. Without a
 * terminator the string takes all the bytes and leaves the span empty.
 */
#include "hls/id3_text.h"

#include <string_view>

#include "base/text_codec.h"

namespace sonavire::hls {

std::string TakeId3String(std::span<const uint8_t>& bytes, Id3Encoding encoding) {
  // Two-byte encodings are searched in steps of two, so the zeros in 01 00 00 41 belong to two
  // different units and do not end the string.
  const bool wide = encoding == Id3Encoding::Utf16 || encoding == Id3Encoding::Utf16Be;
  size_t end = 0;
  size_t terminator = 0;
  if (wide) {
    while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
    if (end + 1 < bytes.size()) {
      terminator = 2;
    } else {
      // The search stops at 4 in five unterminated bytes; this takes in the fifth.
      end = bytes.size();
    }
  } else {
    while (end < bytes.size() && bytes[end] != 0) ++end;
    if (end < bytes.size()) terminator = 1;
  }
  std::span<const uint8_t> text = bytes.first(end);
  bytes = bytes.subspan(end + terminator);
  const auto chars = [](std::span<const uint8_t> part) {
    return std::string_view(reinterpret_cast<const char*>(part.data()), part.size());
  };

  switch (encoding) {
    case Id3Encoding::Latin1:
      return Latin1ToUtf8(chars(text));
    case Id3Encoding::Utf8:
      return std::string(text.begin(), text.end());
    case Id3Encoding::Utf16:
    case Id3Encoding::Utf16Be: {
      bool big_endian = encoding == Id3Encoding::Utf16Be;
      const bool mark =
          text.size() >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF));
      if (mark) {
        // A mark overrides the order the encoding implies; Utf16 without one is read as
        // little-endian.
        big_endian = text[0] == 0xFE;
        text = text.subspan(2);
      }
      // A half unit at the end shows as U+FFFD: the frame said it held that much.
      return Utf16ToUtf8(chars(text), big_endian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian,
                         OddLastByte::kReplaced);
    }
  }
  return {};
}

}  // namespace sonavire::hls
