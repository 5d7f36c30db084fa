/*
 * Picks one decoding for the whole input, never a mixture.
 */
#include "presenter/display_text.h"

namespace sonavire {

std::string ToDisplayUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

}  // namespace sonavire
