#pragma once
// The engine's shared part: the sound output that every player's audio is mixed into.
// Create it once (the window does at start-up), then make Players on it; it must
// outlive them.
//
// The device is watched: when it stops on its own (the sound server went away, the
// device was unplugged), output_lost() says so within a second, the streams go on being
// read (their oldest audio dropped beyond half a queue), and the device is opened again
// every second until it is back. A thread of the engine's own does this; it wakes twice
// a second.
//
// Threads: construct, Start and destroy on one thread. Attach, Detach and output_lost
// may be called from any thread (players' workers, the window); Attach, Detach and the
// watch are serialised by a lock of their own that the sound device's thread never takes.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/output.h"
#include "audio/playback_channel.h"

namespace sonavire::engine {

inline constexpr int kDefaultOutputRate = 44100;

class Engine {
 public:
  // Opens the default sound device at `rate` Hz, stereo float, paused. Throws
  // EngineError(NoDevice) when there is no sound driver or device.
  explicit Engine(int rate = kDefaultOutputRate);
  // Closes the device. Every player made on this engine must be gone.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Lets the device run.
  void Start();
  int rate() const { return output_.rate(); }

  // From now on the device mixes the channel in.
  void Attach(std::shared_ptr<PlaybackChannel> channel);
  // From when this returns the device no longer touches the channel.
  void Detach(const PlaybackChannel* channel);

  // The sound device stopped on its own and is not back yet.
  bool output_lost() const { return output_lost_.load(); }

  // The volume control, 0 to 1 (clamped; NaN is ignored), and mute, which keeps the
  // level for unmuting. The output's gain is the level cubed, so half way sounds about
  // half as loud (a gain of 1/8 is some 18 dB down); muted, it is 0. Applied after the
  // mix: the spectrum shows the station as it comes, whatever the volume. Any thread.
  void SetVolume(double level) noexcept;
  void SetMuted(bool muted) noexcept;
  double volume() const noexcept { return volume_.load(); }
  bool muted() const noexcept { return muted_.load(); }
  // The gain a level stands for: level cubed, within 0..1.
  static float GainOf(double level) noexcept;

 private:
  void Watch() noexcept;

  std::mutex attach_mutex_;  // Attach, Detach and the watch; never taken by the device thread
  Output output_;
  std::atomic<bool> output_lost_{false};
  std::mutex volume_mutex_;  // orders SetVolume and SetMuted, never taken by the device thread
  std::atomic<double> volume_{1.0};
  std::atomic<bool> muted_{false};

  std::mutex watch_mutex_;  // quit_
  std::condition_variable watch_wake_;
  bool quit_ = false;
  std::thread watcher_;  // last: starts once the output is open
};

}  // namespace sonavire::engine
