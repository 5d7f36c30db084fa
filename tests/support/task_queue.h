#pragma once
// A player's owner without an event loop of its own (a test, a bench driver):
// the tasks the player posts from its threads wait here until the owner's thread runs
// them, as a window's queued calls would. Poster() may be used from any thread; the Run
// calls on the owner's thread only. Must outlive every player it serves.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "player/player.h"

namespace sonavire::test {

class TaskQueue {
 public:
  engine::TaskPoster Poster() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
      }
      arrived_.notify_all();
    };
  }

  // Runs what is queued now, on the calling thread.
  void RunPending() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (const auto& task : tasks) task();
  }

  // Runs tasks as they come until done() holds (true), looking at it at least every
  // 20 ms, or until limit passes (false).
  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (true) {
      RunPending();
      if (done()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= give_up) return false;
      std::unique_lock lock(mutex_);
      arrived_.wait_until(lock, std::min(give_up, now + std::chrono::milliseconds(20)),
                          [&] { return !tasks_.empty(); });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace sonavire::test
