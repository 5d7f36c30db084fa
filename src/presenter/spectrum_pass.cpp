#include "presenter/spectrum_pass.h"

#include <span>

#include "presenter/spectrum_columns.h"

namespace sonavire {

namespace {

template <typename Snapshot>
std::vector<int> HeightsOf(const Snapshot& snapshot, int width, int height) {
  const std::span<const float> values =
      snapshot.has_spectrum ? std::span<const float>(snapshot.spectrum) : std::span<const float>();
  return SpectrumColumnHeights(values, width, height);
}

}  // namespace

std::vector<int> SpectrumHeightsFor(const engine::PlayerSnapshot& snapshot, int width, int height) {
  return HeightsOf(snapshot, width, height);
}

std::vector<int> SpectrumHeightsFor(const engine::SpectrumSnapshot& snapshot, int width, int height) {
  return HeightsOf(snapshot, width, height);
}

}  // namespace sonavire
