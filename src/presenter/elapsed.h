#pragma once
// The listening-time text "[hh:mm:ss]". Pure; any thread; only std::bad_alloc escapes.

#include <string>

namespace sonavire {

// seconds rounded to whole seconds (halves to even) as "[hh:mm:ss]", each field at least
// two digits; hours take more digits past 99 (3725 -> "[01:02:05]", 360000 ->
// "[100:00:00]"). Negative, NaN, infinite or absurdly large (beyond 2^62) -> "[00:00:00]".
std::string FormatElapsed(double seconds);

}  // namespace sonavire
