#include "output/device_latency.h"

#include <algorithm>

namespace sonavire::engine {

uint64_t DeviceLatencyFrames(std::string_view driver, int buffer_frames) {
  if (buffer_frames <= 0) return 0;
  // The disk and dummy drivers take a mix at once and wait one buffer's time before the
  // next: a mix plays from the moment it is made.
  if (driver == "disk" || driver == "dummy") return 0;
  // A sound server's driver asks for the next mix when about half a buffer is still
  // queued ahead of it (measured on PulseAudio's null sink: a tone change reaches the
  // sink's monitor 120 to 135 ms after a mix that assumed no latency, of which about
  // 30 ms are the codec's delay and the recorder's; half of 8192 frames is 93 ms).
  return static_cast<uint64_t>(buffer_frames) / 2;
}

uint64_t DeviceFirstDemandFrames(std::string_view driver, int buffer_frames, int rate) {
  if (buffer_frames <= 0) return 0;
  // The disk and dummy drivers take one mix, then one per buffer's time.
  if (driver == "disk" || driver == "dummy") return static_cast<uint64_t>(buffer_frames);
  // A sound server fills its own buffer first: on PulseAudio's null sink the second
  // callback comes some 70 ms after the first, the third a buffer's time after that, and
  // the gaps between callbacks wander by some 25 ms. Two buffers and 50 ms more cover it.
  return 2 * static_cast<uint64_t>(buffer_frames) + static_cast<uint64_t>(std::max(rate, 0)) / 20;
}

}  // namespace sonavire::engine
