#pragma once
// Move-only owners of SDL's audio subsystem and of one opened SDL audio device.
//
// Threads: create and destroy from one controlling thread (SDL's rule for its audio
// calls). Constructors throw EngineError(3) with SDL's reason when SDL cannot provide
// the audio subsystem or the device.

#include <SDL.h>

#include <cstdint>

namespace sonavire::engine {

// Frees what SDL keeps for the calling thread (its error text, set even by calls that
// succeed). Threads SDL did not start must call it before they end, or it is lost.
void ReleaseSdlThreadState() noexcept;

// SDL_InitSubSystem(SDL_INIT_AUDIO) while alive; SDL counts nested users itself.
class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem();
  ~SdlAudioSubsystem();
  SdlAudioSubsystem(SdlAudioSubsystem&& other) noexcept;
  SdlAudioSubsystem& operator=(SdlAudioSubsystem&& other) noexcept;
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

 private:
  bool active_ = false;
};

// The default output device, opened paused, in exactly the format asked for (SDL
// converts for the hardware). Closing it waits for SDL's audio thread to end, so the
// callback has returned for good once the destructor is done.
class SdlAudioDevice {
 public:
  // callback runs on SDL's audio thread with user_data.
  SdlAudioDevice(int rate, int channels, uint16_t buffer_frames, SDL_AudioCallback callback, void* user_data);
  ~SdlAudioDevice();
  SdlAudioDevice(SdlAudioDevice&& other) noexcept;
  SdlAudioDevice& operator=(SdlAudioDevice&& other) noexcept;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  void Resume();
  // Stops the callbacks: when this returns no callback runs, and none will until Resume
  // (SDL's thread goes on, feeding the device silence). Waits for a callback under way.
  void Pause();
  // Open and running: not paused, and not stopped by SDL (a lost device stops).
  bool running() const;
  SDL_AudioDeviceID id() const { return id_; }
  // Frames per callback that SDL settled on.
  int buffer_frames() const { return buffer_frames_; }

 private:
  SDL_AudioDeviceID id_ = 0;
  int buffer_frames_ = 0;
};

}  // namespace sonavire::engine
