#pragma once
// The processor-load label "CPU Usage: 12.3". Pure; any thread; only std::bad_alloc
// escapes.

#include <string>
#include <string_view>

namespace sonavire {

// "CPU Usage: " and percent rounded to one decimal, halves away from zero, judged on the
// exact binary value (0.25 -> "0.3", 12.34 -> "12.3"). The integer part is grouped by
// threes with thousands_separator, and decimal_separator stands before the decimal; each
// is left out when empty. A result that rounds to zero shows no sign. NaN shows "NAN",
// infinities "INF" and "-INF".
std::string FormatCpuUsage(double percent, std::string_view decimal_separator,
                           std::string_view thousands_separator);

}  // namespace sonavire
