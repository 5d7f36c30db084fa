/*
 * Turns the player snapshot's spectrum into bar heights; a snapshot without one gives
 * SpectrumColumnHeights an empty span, whatever its array holds.
 */
#include "stream/spectrum_pass.h"

#include <span>

#include "stream/spectrum_columns.h"

namespace sonavire {

std::vector<int> SpectrumHeightsFor(const engine::PlayerSnapshot& snapshot, int width, int height) {
  const std::span<const float> values =
      snapshot.has_spectrum ? std::span<const float>(snapshot.spectrum) : std::span<const float>();
  return SpectrumColumnHeights(values, width, height);
}

}  // namespace sonavire
