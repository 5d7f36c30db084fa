/*
 * Keeps the sound device open only while the engine is started and sound is wanted. Start, Attach
 * and Detach change the state and then call Wake; the watcher thread answers by running Tend,
 * which opens, closes or reopens the device. attach_mutex_ keeps Tend and channel changes apart,
 * while volume and mute have a lock of their own.
 */
#include "output/engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib/sdl/sdl_audio.h"

namespace sonavire::engine {
namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(500);
constexpr auto kReopenPeriod = std::chrono::seconds(1);

}  // namespace

Engine::Engine(int rate)
    : output_(rate),
      watcher_("output watch", CpuShare::Counted, [this](std::stop_token stop) { Watch(stop); }) {}

Engine::~Engine() {
  watcher_.RequestStop();
  watcher_.Join();
}

void Engine::Wake() noexcept {
  {
    // Set under the lock, so a wake cannot fall between the watcher's test of the flag and its
    // sleep.
    std::lock_guard lock(watch_mutex_);
    woken_ = true;
  }
  watch_wake_.notify_all();
}

void Engine::AudioReady() noexcept { Wake(); }

void Engine::Watch(const std::stop_token& stop) noexcept {
  const StopWake woken = WakeOnStop(stop, watch_mutex_, watch_wake_);
  Clock::time_point next_open{};
  std::unique_lock lock(watch_mutex_);
  while (!stop.stop_requested()) {
    // Cleared before Tend, not after: a Wake that arrives while Tend runs then ends the next wait
    // at once.
    woken_ = false;
    lock.unlock();
    const bool watching = Tend(next_open);
    lock.lock();
    const auto told = [&] { return stop.stop_requested() || woken_; };
    // A lost device is noticed only by looking, hence the timed wait; with no device wanted, sleep
    // until told.
    if (watching) {
      watch_wake_.wait_for(lock, kWatchPeriod, told);
    } else {
      watch_wake_.wait(lock, told);
    }
  }
  lock.unlock();
  ReleaseSdlThreadState();  // the device was opened and closed here
}

// Returns whether the device needs watching. After a failed open, next_open holds further tries
// back for a second, even if wakes come sooner.
bool Engine::Tend(Clock::time_point& next_open) {
  std::lock_guard attach(attach_mutex_);
  if (output_.DeviceLost()) {
    output_lost_.store(true);
    output_.Close();  // opened again below, when due
  }
  if (!started_.load() || !output_.SoundWanted()) {
    output_.Close();
    output_open_.store(false);
    output_lost_.store(false);
    return false;
  }
  if (!output_.is_open() && Clock::now() >= next_open) {
    try {
      output_.Open();
      output_lost_.store(false);
    } catch (...) {
      // Not there (yet): the next try comes in a second.
      output_lost_.store(true);
      next_open = Clock::now() + kReopenPeriod;
    }
  }
  output_open_.store(output_.is_open());
  if (output_lost_.load()) output_.DropOldestWhileLost();
  return true;
}

void Engine::Start() {
  started_.store(true);
  Wake();
}

void Engine::Attach(std::shared_ptr<PlaybackChannel> channel) {
  {
    std::lock_guard lock(attach_mutex_);
    output_.Attach(std::move(channel), this);
  }
  Wake();  // a channel attached playing needs the device now
}

void Engine::Detach(const PlaybackChannel* channel) {
  {
    std::lock_guard lock(attach_mutex_);
    output_.Detach(channel);
  }
  Wake();  // the device may close
}

// Cubic curve: level 0.5 gives a gain of 0.125.
float Engine::GainOf(double level) noexcept {
  const double clamped = std::clamp(level, 0.0, 1.0);
  return static_cast<float>(clamped * clamped * clamped);
}

void Engine::SetVolume(double level) noexcept {
  // clamp would let a NaN through to the gain.
  if (std::isnan(level)) return;
  std::lock_guard lock(volume_mutex_);
  // Stored even while muted, so that SetMuted(false) brings back the latest level.
  volume_.store(std::clamp(level, 0.0, 1.0));
  output_.SetGain(muted_.load() ? 0.0f : GainOf(volume_.load()));
}

void Engine::SetMuted(bool muted) noexcept {
  std::lock_guard lock(volume_mutex_);
  muted_.store(muted);
  output_.SetGain(muted ? 0.0f : GainOf(volume_.load()));
}

}  // namespace sonavire::engine
