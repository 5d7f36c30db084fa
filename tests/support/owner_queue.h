#pragma once
// Stands in for the event loop of a player's owner in engine tests: tasks the player
// posts from its threads wait here until the test's thread runs them, as a window's
// queued calls would.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/player.h"

namespace sonavire::test {

class OwnerQueue {
 public:
  // Give this to the player; the queue must outlive it.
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

  // Runs tasks as they come until done() holds; false when limit passes first.
  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (true) {
      RunPending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_until(lock, std::min(give_up, std::chrono::steady_clock::now() +
                                                           std::chrono::milliseconds(20)),
                               [&] { return !tasks_.empty(); }) &&
          std::chrono::steady_clock::now() >= give_up)
        return false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

// Records the events a player delivers, in order.
struct EventLog {
  std::vector<engine::PlayerEvent> events;
  engine::EventHandler Handler() {
    return [this](const engine::PlayerEvent& event) { events.push_back(event); };
  }
  bool Has(engine::PlayerState state) const {
    for (const auto& event : events)
      if (event.state == state) return true;
    return false;
  }
};

}  // namespace sonavire::test
