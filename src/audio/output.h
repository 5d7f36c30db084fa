#pragma once
// The sound output: SDL's default device at `rate` Hz, stereo float, and the mixer that
// its callback runs. Each callback adds up the attached channels (the program plays one
// at a time) and plays silence where none has audio.
//
// Threads: construct, Start, Attach, Detach, the device-lost calls and destroy from the
// controlling thread (one at a time). The device callback runs on SDL's audio thread and never locks, waits or
// allocates: it reads the channels from a fixed row of atomic slots, and it counts its
// thread's CPU time in the engine's load (registered lock-free on the first callback,
// ended once the device is closed; no thread_local, whose first use on a thread would
// allocate and take the C library's loader lock). The controlling thread keeps the channels
// alive (the shared_ptrs) in a list the callback never reads; Detach empties the slot
// and then waits, on the controlling thread, for a callback that may still hold the
// channel to return.
// The constructor throws EngineError(3) when there is no sound driver or device.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/cpu_meter.h"

#include "audio/playback_channel.h"
#include "audio/sdl_audio.h"

namespace sonavire::engine {

class Output {
 public:
  // Channels attached at one time, at most.
  static constexpr size_t kMaxChannels = 64;

  // Opens the device paused. rate: frames per second of the output.
  explicit Output(int rate);
  // Closes the device (SDL's audio thread has ended when this returns), releases the
  // audio subsystem, then ends the callback thread's CPU account.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Lets the device run.
  void Start();
  // From now on the callback mixes the channel in (in the state the channel is in).
  // Throws EngineError(1) when kMaxChannels are attached already, bad_alloc.
  void Attach(std::shared_ptr<PlaybackChannel> channel);
  // From when this returns the callback no longer touches the channel. Waits for a
  // callback under way to return (a paused device has none).
  void Detach(const PlaybackChannel* channel);

  int rate() const { return rate_; }

  // The gain the mix is multiplied by from now on (0 silences; 1 leaves it as it is);
  // reached over kGainRampFrames so a change never clicks. Any thread; lock-free.
  void SetGain(float gain) noexcept { target_gain_.store(gain, std::memory_order_relaxed); }
  static constexpr size_t kGainRampFrames = 441;  // 10 ms at 44.1 kHz

  // True once the device has stopped on its own after Start (the sound server went away,
  // or the device was unplugged), until Reopen succeeds.
  bool DeviceLost() const;
  // Closes the lost device and opens the default one again, running when Start had been
  // called. Throws EngineError(NoDevice) while there is none; the device then stays lost.
  void Reopen();
  // While the device is lost, so no callback runs: drops the oldest queued audio of every
  // channel beyond half its queue, so the streams go on being read (and stay close to
  // live) instead of waiting for a device that may take long to come back.
  void DropOldestWhileLost();

 private:
  static void Callback(void* self, Uint8* stream, int length);
  void Mix(float* samples, size_t count) noexcept;
  // Multiplies the mix by the gain, moving it toward the target frame by frame.
  void ApplyGain(float* samples, size_t count) noexcept;

  const int rate_;
  // What the callback mixes; null slots are free.
  std::array<std::atomic<PlaybackChannel*>, kMaxChannels> slots_{};
  std::atomic<float> target_gain_{1.0f};
  float gain_ = 1.0f;  // the device thread's: the gain applied at the last frame
  // Callbacks entered plus callbacks left: odd while a callback runs.
  std::atomic<uint64_t> callback_edges_{0};
  // The callback thread's CPU account: made by the first callback, ended by ~Output once
  // the device is closed (SDL's join of its thread hands it over).
  std::optional<CpuMeter::ThreadScope> measured_;
  // The controlling thread's: keeps every attached channel alive.
  std::vector<std::shared_ptr<PlaybackChannel>> attached_;
  // Declared last: the device closes (and its thread ends) before anything above goes,
  // and the subsystem is released after the device.
  SdlAudioSubsystem subsystem_;
  SdlAudioDevice device_;
  bool started_ = false;
};

}  // namespace sonavire::engine
