#include "audio/device_latency.h"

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

}  // namespace sonavire::engine
