#include "presenter/spectrum_columns.h"

#include <algorithm>
#include <cmath>

#include "presenter/rounding.h"

namespace sonavire {

std::vector<int> SpectrumColumnHeights(std::span<const float> delivered, int width, int height) {
  std::vector<int> heights;
  if (width < 1) return heights;
  const int rows = std::max(height, 0);
  heights.reserve(static_cast<size_t>(width));
  for (int x = 1; x <= width; ++x) {
    const size_t index = static_cast<size_t>(x - 1);
    if (index >= delivered.size()) {
      heights.push_back(0);
      continue;
    }
    const double r = RoundHalfEven(4.0 * rows * static_cast<double>(delivered[index]));
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) break;  // NaN or out of range
    heights.push_back(std::clamp(static_cast<int>(r), 0, rows));
  }
  return heights;
}

}  // namespace sonavire
