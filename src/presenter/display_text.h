#pragma once
// Turns bytes from a server or the preset file into text to show. Pure: any thread, no
// locks; only std::bad_alloc can escape.

#include <string>
#include <string_view>

#include "base/text_codec.h"  // IsValidUtf8 and Windows1252ToUtf8, the two rules used here

namespace sonavire {

// bytes unchanged when they are valid UTF-8 (shortest forms only, no surrogates, nothing
// above U+10FFFF: IsValidUtf8); otherwise every byte decoded as Windows-1252 and written
// as UTF-8 (Windows1252ToUtf8). The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the C1 controls of the same value, so every input gives some
// text.
std::string ToDisplayUtf8(std::string_view bytes);

}  // namespace sonavire
