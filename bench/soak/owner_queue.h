#pragma once
// The soak driver's stand-in for the window's event loop: tasks a Player posts from its
// threads wait here until the driver's main thread runs them. Poster() may be called on
// any thread; RunUntil on the owner's thread only. Must outlive the player it serves.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "audio/player.h"

namespace sonavire::soak {

class OwnerQueue {
 public:
  engine::TaskPoster Poster() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
      }
      arrived_.notify_one();
    };
  }

  // Runs tasks as they arrive, on the calling thread, until `deadline`; then returns.
  void RunUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    while (true) {
      while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      arrived_.wait_until(lock, deadline, [this] { return !tasks_.empty(); });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace sonavire::soak
