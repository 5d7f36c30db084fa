#pragma once
// The English sentences for the engine's error codes. Pure; any thread; never throws.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonavire {

extern const std::array<std::string_view, 38> kErrorTexts;

// The table's text for code; for a code above 37, a text that names the code as unknown.
std::string ErrorText(uint32_t code);

}  // namespace sonavire
