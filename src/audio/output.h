#pragma once
// The sound output: SDL's default device at `rate` Hz, stereo float, and the mixer that
// its callback runs. Each callback adds up the attached channels (the program plays one
// at a time) and plays silence where none has audio.
//
// Threads: construct, Start, Attach, Detach and destroy from the controlling thread.
// The device callback runs on SDL's audio thread; it takes the channel list's mutex for
// one mix, never allocates, and counts its thread's CPU time in the engine's load.
// The constructor throws EngineError(3) when there is no sound driver or device.

#include <memory>
#include <mutex>
#include <vector>

#include "audio/playback_channel.h"
#include "audio/sdl_audio.h"

namespace sonavire::engine {

class Output {
 public:
  // Opens the device paused. rate: frames per second of the output.
  explicit Output(int rate);
  // Closes the device (SDL's audio thread has ended when this returns) and releases the
  // audio subsystem.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Lets the device run.
  void Start();
  // From now on the callback mixes the channel in (in the state the channel is in).
  void Attach(std::shared_ptr<PlaybackChannel> channel);
  // From when this returns the callback no longer touches the channel.
  void Detach(const PlaybackChannel* channel);

  int rate() const { return rate_; }

 private:
  static void Callback(void* self, Uint8* stream, int length);
  void Mix(float* samples, size_t count) noexcept;

  const int rate_;
  std::mutex mutex_;  // channels_
  std::vector<std::shared_ptr<PlaybackChannel>> channels_;
  // Declared last: the device closes (and its thread ends) before anything above goes,
  // and the subsystem is released after the device.
  SdlAudioSubsystem subsystem_;
  SdlAudioDevice device_;
};

}  // namespace sonavire::engine
