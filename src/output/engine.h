#pragma once
// The engine's shared part: the sound output that every player's audio is mixed into.
// Create it once (the window does at start-up), then make Players on it; it must
// outlive them.
//
// The device is open only while a station sounds: it opens as soon as an attached
// channel has its start queued (the channel says so) and closes once no channel is
// active (at most half a second after the last one ended; at once when it is detached).
// Idle, no thread of the engine wakes.
//
// While open the device is watched: when it stops on its own (the sound server went
// away, the device was unplugged), output_lost() says so within a second, the streams go
// on being read (their oldest audio dropped beyond half a queue), and the device is
// opened again every second until it is back. A device that cannot be opened when a
// station starts is lost in the same way. A thread of the engine's own does all this; it
// wakes twice a second while the device is open or lost, and otherwise only when told.
//
// Threads: construct, Start and destroy on one thread. Attach, Detach and the getters
// may be called from any thread (players' workers, the window); Attach, Detach and the
// watch are serialised by a lock of their own that the sound device's thread never takes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/worker_thread.h"
#include "output/output.h"
#include "output/playback_channel.h"

namespace sonavire::engine {

inline constexpr int kDefaultOutputRate = 44100;

class Engine : private SoundDemand {
 public:
  // Starts the sound subsystem for output at `rate` Hz, stereo float, and makes sure the
  // default device opens. Throws EngineError(NoDevice) when there is no sound driver or
  // device.
  explicit Engine(int rate = kDefaultOutputRate);
  // Closes the device. Every player made on this engine must be gone.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // From now on the device opens whenever a channel has audio to play; before, it never does.
  void Start();
  int rate() const { return output_.rate(); }

  // From now on the device mixes the channel in, and opens for it once its start is
  // queued after Play.
  void Attach(std::shared_ptr<PlaybackChannel> channel);
  // From when this returns the device no longer touches the channel.
  void Detach(const PlaybackChannel* channel);

  // The sound device stopped on its own, or could not be opened, and is not back yet.
  bool output_lost() const { return output_lost_.load(); }
  // The device is open (a station sounds, or has just stopped).
  bool output_open() const { return output_open_.load(); }
  // How long after a mix the device begins to play it, in frames (Output::latency_frames).
  uint64_t device_latency_frames() const { return output_.latency_frames(); }
  // When the device was last opened, for the start profile (see Output::opened_at).
  std::chrono::steady_clock::time_point output_opened_at() const { return output_.opened_at(); }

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
  using Clock = std::chrono::steady_clock;

  // A channel's start is ready: wakes the watch. Any thread.
  void AudioReady() noexcept override;
  void Wake() noexcept;
  void Watch(const std::stop_token& stop) noexcept;
  // Opens or closes the device as the channels want, and looks after a lost one. True
  // while the device needs watching (open, or wanted and not to be had yet).
  bool Tend(Clock::time_point& next_open);

  std::mutex attach_mutex_;  // Attach, Detach and the watch; never taken by the device thread
  Output output_;
  std::atomic<bool> started_{false};
  std::atomic<bool> output_lost_{false};
  std::atomic<bool> output_open_{false};
  std::mutex volume_mutex_;  // orders SetVolume and SetMuted, never taken by the device thread
  std::atomic<double> volume_{1.0};
  std::atomic<bool> muted_{false};

  std::mutex watch_mutex_;  // woken_
  std::condition_variable watch_wake_;
  bool woken_ = false;    // something changed since the watch last looked
  WorkerThread watcher_;  // last: starts once the output is ready
};

}  // namespace sonavire::engine
