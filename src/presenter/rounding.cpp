#include "presenter/rounding.h"

#include <cmath>

namespace sonavire {

double RoundHalfEven(double value) noexcept {
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double fraction = value - below;  // exact: 0 <= fraction < 1
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1.0;
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace sonavire
