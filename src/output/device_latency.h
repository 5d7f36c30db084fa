#pragma once
// How late the sound device plays what a callback mixed. SDL gives no figure for it, so
// it is modelled per driver from the buffer the device asked for: the frames the driver
// still holds ahead of a mix when it asks for the next, which play before the mix does.
// Pure: any thread.

#include <cstdint>
#include <string_view>

namespace sonavire::engine {

// Frames from a callback to the first of its frames being heard, for SDL's audio driver
// `driver` (SDL_GetCurrentAudioDriver) with callbacks of `buffer_frames` frames.
uint64_t DeviceLatencyFrames(std::string_view driver, int buffer_frames);

// Frames a device opened with audio ready takes before it settles into one callback per
// buffer's time: what must be queued at the start for a stream that arrives no faster
// than real time not to run dry at once. `rate`: frames per second.
uint64_t DeviceFirstDemandFrames(std::string_view driver, int buffer_frames, int rate);

}  // namespace sonavire::engine
