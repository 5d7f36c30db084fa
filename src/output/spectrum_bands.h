#pragma once
// The size of the spectrum (spectrum.h), for code that shows it without computing it: no
// FFmpeg here, so the window's headers can name it.

#include <cstddef>

namespace sonavire::engine {

inline constexpr size_t kSpectrumFrames = 1024;
inline constexpr size_t kSpectrumBands = kSpectrumFrames / 2;

}  // namespace sonavire::engine
