#pragma once
// One pass of the spectrum strip read from the engine.
//
// UI thread. Calls the engine facade; no allocation beyond the returned heights; only
// std::bad_alloc escapes.

#include <vector>

#include "audio/facade.h"

namespace sonavire {

// The bar heights (see SpectrumColumnHeights) of a width x height strip for what
// stream_handle plays; all 0 (black) when the engine delivers nothing, as for handle 0,
// a released handle or a stream that has stopped.
std::vector<int> SpectrumHeightsFor(HSTREAM stream_handle, int width, int height);

}  // namespace sonavire
