#pragma once
// One pass of the spectrum strip from the player's snapshot. Pure; any thread; only
// std::bad_alloc escapes.

#include <vector>

#include "player/player_snapshot.h"

namespace sonavire {

// The bar heights (see SpectrumColumnHeights) of a width x height strip for what the
// snapshot's stream plays; all 0 (black) when it has no spectrum (nothing plays).
std::vector<int> SpectrumHeightsFor(const engine::PlayerSnapshot& snapshot, int width, int height);
std::vector<int> SpectrumHeightsFor(const engine::SpectrumSnapshot& snapshot, int width, int height);

}  // namespace sonavire
