#pragma once
// The sound output: SDL's default device at `rate` Hz, stereo float, and the mixer that
// its callback runs. Each callback adds up the attached channels (the program plays one
// at a time) and plays silence where none has audio.
//
// The device is open only while there is something to play: an open SDL device keeps
// its thread running and the sound server busy even when paused, so a closed device is
// what makes an idle program cost nothing. The owner opens it once a channel has audio
// ready (SoundWanted) and closes it when none plays any more; a device opened with the
// audio ready is heard at once (the sound server has no silence of ours queued ahead of
// it), whatever its buffer.
//
// Threads: construct, Open, Close, Attach, Detach, the device-lost calls and destroy from
// the controlling thread (one at a time). The device callback runs on SDL's audio thread
// and never locks, waits or allocates: it reads the channels from a fixed row of atomic
// slots, and it counts its thread's CPU time in the engine's load (registered lock-free
// on the first callback, ended when the device is closed; no thread_local, whose first
// use on a thread would allocate and take the C library's loader lock). The controlling
// thread keeps the channels alive (the shared_ptrs) in a list the callback never reads;
// Detach empties the slot and then waits, on the controlling thread, for a callback that
// may still hold the channel to return.
// The constructor throws EngineError(3) when there is no sound driver or device.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/cpu_meter.h"
#include "lib/sdl/sdl_audio.h"
#include "output/device_closer.h"
#include "output/playback_channel.h"

namespace sonavire::engine {

class Output {
 public:
  // Channels attached at one time, at most.
  static constexpr size_t kMaxChannels = 64;
  // Frames per callback asked of the device: about 186 ms at 44.1 kHz. The sound server's
  // client wakes a few times per callback, so a long buffer is what keeps playback cheap
  // (a quarter of this costs four times the wakeups); the cost of it is that a change of
  // volume is heard up to one buffer late. The first sound does not wait for it (see
  // above), and the spectrum follows the sound within a callback (PlaybackChannel).
  static constexpr uint16_t kBufferFrames = 8192;

  // Starts the audio subsystem and makes sure the default device opens (it is closed
  // again at once). rate: frames per second of the output.
  explicit Output(int rate);
  // Closes the device, waits until SDL's threads of every device have ended, releases the
  // audio subsystem.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the default device, running. Throws EngineError(NoDevice) when there is none;
  // the output then stays closed.
  void Open();
  // Stops the callbacks at once (none runs when this returns) and has the device closed
  // in the background. Nothing when closed.
  void Close();
  bool is_open() const { return device_.has_value(); }
  // When the device was last opened (the start of the Open that succeeded), on the steady
  // clock; the epoch before the first. Any thread.
  std::chrono::steady_clock::time_point opened_at() const;

  // Whether the device should be open: while it is open, as long as an attached channel
  // is active (buffers, plays or waits for audio after running dry); while it is closed,
  // once an attached channel has its start queued (PlaybackChannel::ReadyToSound).
  bool SoundWanted() const;

  // From now on the callback mixes the channel in (in the state the channel is in), the
  // channel starts once start_frames are queued, and it tells demand when its start is
  // ready (PlaybackChannel::set_demand).
  // Throws EngineError(1) when kMaxChannels are attached already, bad_alloc.
  void Attach(std::shared_ptr<PlaybackChannel> channel, SoundDemand* demand = nullptr);
  // From when this returns the callback no longer touches the channel, and the channel
  // tells nobody. Waits for a callback under way to return (a closed device has none).
  void Detach(const PlaybackChannel* channel);

  int rate() const { return rate_; }
  // What a channel must have queued before it starts: what the device takes before it
  // settles into one callback per buffer (DeviceFirstDemandFrames, for the driver the
  // constructor found), at least the channel's own ~200 ms. Attach gives it to each
  // channel. Any thread.
  size_t start_frames() const { return start_frames_; }
  // How long after a callback the device begins to play what it mixed, in frames, for
  // the device last opened (DeviceLatencyFrames); 0 before the first. Any thread.
  uint64_t latency_frames() const { return latency_frames_.load(std::memory_order_relaxed); }

  // The gain the mix is multiplied by from now on (0 silences; 1 leaves it as it is);
  // reached over kGainRampFrames so a change never clicks. Any thread; lock-free.
  void SetGain(float gain) noexcept { target_gain_.store(gain, std::memory_order_relaxed); }
  static constexpr size_t kGainRampFrames = 441;  // 10 ms at 44.1 kHz

  // True once the open device has stopped on its own (the sound server went away, or the
  // device was unplugged). Close it and Open again to go on.
  bool DeviceLost() const;
  // While the device is lost or cannot be opened, so no callback runs: drops the oldest
  // queued audio of every channel beyond half its queue, so the streams go on being read
  // (and stay close to live) instead of waiting for a device that may take long to come
  // back.
  void DropOldestWhileLost();

 private:
  static void Callback(void* self, Uint8* stream, int length);
  void Mix(float* samples, size_t count) noexcept;
  // Multiplies the mix by the gain, moving it toward the target frame by frame.
  void ApplyGain(float* samples, size_t count) noexcept;

  const int rate_;
  size_t start_frames_ = 0;  // set by the constructor
  // What the callback mixes; null slots are free.
  std::array<std::atomic<PlaybackChannel*>, kMaxChannels> slots_{};
  std::atomic<float> target_gain_{1.0f};
  float gain_ = 1.0f;  // the device thread's: the gain applied at the last frame
  // Callbacks entered plus callbacks left: odd while a callback runs.
  std::atomic<uint64_t> callback_edges_{0};
  // The callback thread's CPU account: made by the first callback, ended by Close once
  // the callbacks have stopped (while SDL's thread still runs, so its time is exact).
  std::optional<CpuMeter::ThreadScope> measured_;
  std::atomic<int64_t> opened_at_ns_{0};
  std::atomic<uint64_t> latency_frames_{0};
  // The controlling thread's: keeps every attached channel alive.
  std::vector<std::shared_ptr<PlaybackChannel>> attached_;
  // Declared last: devices close (and their threads end) before anything above goes, and
  // the subsystem is released after the devices.
  SdlAudioSubsystem subsystem_;
  DeviceCloser closer_;
  std::optional<SdlAudioDevice> device_;
};

}  // namespace sonavire::engine
