/*
 * Rounds before splitting into fields, so 59.6 carries over and shows as "[00:01:00]".
 */
#include "presenter/elapsed.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "presenter/rounding.h"

namespace sonavire {

std::string FormatElapsed(double seconds) {
  constexpr double kLargest = 4611686018427387904.0;  // 2^62: fits int64 with room
  const double rounded = RoundHalfEven(seconds);
  int64_t total = 0;
  // NaN fails the comparison and keeps the 0, like negative and huge values; the cast sees only
  // what int64_t can hold.
  if (rounded >= 0.0 && rounded < kLargest) total = static_cast<int64_t>(rounded);
  const int64_t hours = total / 3600;
  const int64_t minutes = (total % 3600) / 60;
  const int64_t secs = total % 60;
  char text[64];
  std::snprintf(text, sizeof text, "[%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 "]", hours, minutes, secs);
  return text;
}

}  // namespace sonavire
