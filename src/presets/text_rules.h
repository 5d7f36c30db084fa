#pragma once
// Small text rules shared by the presets and the stream code. Strings are byte strings;
// nothing here looks at a locale. Pure functions: any thread, no locks, never throw.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"  // AsciiSameText, AsciiUpperCase: the key under which equal URLs meet

namespace sonavire {

// The integer a text holds, or fallback when it holds none. Accepted: any number of
// leading spaces (byte 32 only), then either an optional '+' or '-' and decimal digits
// within the 32-bit signed range, or, with no sign, one of "$", "x", "X", "0x", "0X" and
// hexadecimal digits giving up to 32 bits (80000000..FFFFFFFF read as negative). Nothing
// may follow the digits. A leading zero does not make a number octal.
int32_t ParseInt32Or(std::string_view text, int32_t fallback) noexcept;

// A hash of text under which texts that AsciiSameText calls equal meet (FNV-1a over the
// bytes with ASCII letters upper-cased), for the tables keyed that way.
uint64_t AsciiCaseHash(std::string_view text) noexcept;

}  // namespace sonavire
