/*
 * Refuses or escapes bytes that do not belong in a URL. ResolveEscaped depends on its order:
 * control bytes are refused first, because EscapeUrlText by itself lets them through, then the
 * reference is resolved and the result escaped.
 */
#include "web/url_text.h"

#include "web/url_reference.h"

namespace sonavire::web {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool HasControlBytes(std::string_view text) noexcept {
  for (const char c : text)
    if (IsControlByte(c)) return true;
  return false;
}

std::string EscapeUrlText(std::string_view text, std::string_view also) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kEscaped = " \"<>\\^`{|}";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    bool escape = byte >= 0x80 || kEscaped.find(c) != std::string_view::npos ||
                  also.find(c) != std::string_view::npos;
    // A '%' is judged by what follows it, whatever the test above found, also included: "%20" is
    // kept and "%zz" becomes "%25zz". A second pass finds "%25" to be an escape and leaves it.
    if (c == '%') escape = !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]));
    if (escape) {
      // The high four bits give the first digit and the low four the second, so byte 0xE9 becomes
      // "%E9".
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ResolveEscaped(std::string_view base, std::string_view reference) {
  if (HasControlBytes(base) || HasControlBytes(reference)) return std::nullopt;
  const std::optional<std::string> resolved = ResolveReference(base, reference);
  if (!resolved) return std::nullopt;
  return EscapeUrlText(*resolved);
}

}  // namespace sonavire::web
