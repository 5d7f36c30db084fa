#include "playlist/body_text.h"

namespace sonavire::playlist {
namespace {

bool StartsWithBytes(std::string_view text, std::string_view bytes) {
  return text.substr(0, bytes.size()) == bytes;
}

}  // namespace

std::string BodyText(std::string_view body) {
  if (StartsWithBytes(body, "\xEF\xBB\xBF")) return std::string(body.substr(3));
  // A UTF-16 body whose last byte is alone was cut short: that half character goes.
  const auto utf16 = [&](ByteOrder order) {
    return Utf16ToUtf8(body.substr(2), order, OddLastByte::kDropped);
  };
  if (StartsWithBytes(body, "\xFF\xFE")) return utf16(ByteOrder::kLittleEndian);
  if (StartsWithBytes(body, "\xFE\xFF")) return utf16(ByteOrder::kBigEndian);
  return std::string(body);
}

}  // namespace sonavire::playlist
