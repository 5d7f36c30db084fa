#include "web/url_text.h"

#include "base/text_codec.h"
#include "web/url_reference.h"

namespace sonavire::web {

bool HasControlBytes(std::string_view text) noexcept {
  for (const char c : text)
    if (IsControlByte(c)) return true;
  return false;
}

std::string EscapeUrlText(std::string_view text, std::string_view also) {
  // Every ASCII byte stays but those a URL may not hold and '%', which stays only where it
  // starts an escape.
  static constexpr ByteSet kUrlBytes = ByteSet::Range(0x00, 0x7F).Remove(" \"<>\\^`{|}%");
  return PercentEncode(text, ByteSet(kUrlBytes).Remove(also), ExistingEscapes::kKept);
}

std::optional<std::string> ResolveEscaped(std::string_view base, std::string_view reference) {
  if (HasControlBytes(base) || HasControlBytes(reference)) return std::nullopt;
  const std::optional<std::string> resolved = ResolveReference(base, reference);
  if (!resolved) return std::nullopt;
  return EscapeUrlText(*resolved);
}

}  // namespace sonavire::web
