#include "presenter/volume_steps.h"

#include <algorithm>

namespace sonavire {

int32_t SteppedVolume(int32_t level, int steps) noexcept {
  const int64_t moved = static_cast<int64_t>(level) + static_cast<int64_t>(steps) * kVolumeStep;
  return static_cast<int32_t>(std::clamp<int64_t>(moved, 0, 100));
}

std::string VolumeIndication(int32_t level, bool muted) {
  if (muted) return "Muted";
  return "Volume " + std::to_string(std::clamp<int32_t>(level, 0, 100)) + " %";
}

}  // namespace sonavire
