#pragma once
// The volume control's steps and how the window names its level. Pure; any thread; only
// std::bad_alloc escapes.

#include <cstdint>
#include <string>

namespace sonavire {

// One key press or one wheel notch moves the control by this much (percent).
inline constexpr int32_t kVolumeStep = 5;

// level moved by `steps` steps (negative: down), kept within 0..100.
int32_t SteppedVolume(int32_t level, int steps) noexcept;

// What the info panel shows for a moment after a change: "Volume 40 %", or "Muted" (which
// stays for as long as the mute lasts).
std::string VolumeIndication(int32_t level, bool muted);

}  // namespace sonavire
