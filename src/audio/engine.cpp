/*
 * Keeps one sound output going while channels come and go, and reopens it after the device is
 * lost. A watcher thread polls the output under the lock that Attach and Detach take, so neither
 * can run in the middle of a reopen. Volume and mute use a separate lock and combine into one
 * gain.
 */
#include "audio/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "audio/cpu_meter.h"

namespace sonavire::engine {
namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(500);
constexpr auto kReopenPeriod = std::chrono::seconds(1);

}  // namespace

Engine::Engine(int rate) : output_(rate), watcher_([this] { Watch(); }) {}

Engine::~Engine() {
  {
    // Setting quit_ under the mutex keeps the watcher from missing the wake-up between its check
    // and its wait.
    std::lock_guard lock(watch_mutex_);
    quit_ = true;
  }
  watch_wake_.notify_all();
  watcher_.join();
}

void Engine::Watch() noexcept {
  CpuMeter::ThreadScope measured;
  using Clock = std::chrono::steady_clock;
  // The clock's epoch, so the first loss is followed by a reopen attempt at once.
  Clock::time_point next_reopen{};
  std::unique_lock lock(watch_mutex_);
  while (!watch_wake_.wait_for(lock, kWatchPeriod, [&] { return quit_; })) {
    // Released during the pass, so a slow Reopen does not hold the lock the destructor needs to
    // set quit_.
    lock.unlock();
    {
      std::lock_guard attach(attach_mutex_);
      if (output_.DeviceLost()) {
        output_lost_.store(true);
        output_.DropOldestWhileLost();
        if (Clock::now() >= next_reopen) {
          next_reopen = Clock::now() + kReopenPeriod;
          try {
            output_.Reopen();
          } catch (...) {
            // Not back yet: the next try comes in a second.
          }
        }
      }
      // Asked again because Reopen may just have succeeded; the flag then clears in this same
      // pass.
      if (!output_.DeviceLost()) output_lost_.store(false);
    }
    lock.lock();
  }
}

void Engine::Start() { output_.Start(); }

void Engine::Attach(std::shared_ptr<PlaybackChannel> channel) {
  std::lock_guard lock(attach_mutex_);
  output_.Attach(std::move(channel));
}

void Engine::Detach(const PlaybackChannel* channel) {
  std::lock_guard lock(attach_mutex_);
  output_.Detach(channel);
}

float Engine::GainOf(double level) noexcept {
  const double clamped = std::clamp(level, 0.0, 1.0);
  return static_cast<float>(clamped * clamped * clamped);
}

void Engine::SetVolume(double level) noexcept {
  if (std::isnan(level)) return;
  // Makes storing the level and sending the gain one step against SetMuted. While muted, a level
  // of 0.5 is stored but 0 is sent; unmuting then sends 0.125.
  std::lock_guard lock(volume_mutex_);
  volume_.store(std::clamp(level, 0.0, 1.0));
  output_.SetGain(muted_.load() ? 0.0f : GainOf(volume_.load()));
}

void Engine::SetMuted(bool muted) noexcept {
  std::lock_guard lock(volume_mutex_);
  muted_.store(muted);
  output_.SetGain(muted ? 0.0f : GainOf(volume_.load()));
}

}  // namespace sonavire::engine
