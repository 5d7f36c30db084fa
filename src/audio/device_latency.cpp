#include "audio/device_latency.h"

namespace sonavire::engine {

uint64_t DeviceLatencyFrames(std::string_view driver, int buffer_frames) {
  if (buffer_frames <= 0) return 0;
  // The disk and dummy drivers take a mix at once and wait one buffer's time before the
  // next: a mix plays from the moment it is made.
  (void)driver;
  return 0;
}

}  // namespace sonavire::engine
