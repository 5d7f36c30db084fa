#pragma once
// The engine's shared part: the sound output that every player's audio is mixed into.
// Create it once (the window does at start-up), then make Players on it; it must
// outlive them.
//
// Threads: construct, Start and destroy on one thread. Attach and Detach may be called
// from any thread (players' workers); they are serialised by a lock of their own that the
// sound device's thread never takes.

#include <memory>
#include <mutex>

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

 private:
  std::mutex attach_mutex_;  // Attach and Detach; never taken by the device thread
  Output output_;
};

}  // namespace sonavire::engine
