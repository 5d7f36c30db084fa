#pragma once
// A one-way "stop now" flag that sleeping threads can wait on.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sonavire::test {

// Any thread may call any member. request_stop() wakes every wait_for() at once.
class StopSignal {
 public:
  void request_stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  bool stop_requested() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Sleeps for `duration` or until stop is requested; returns true when stop was requested.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return stopped_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace sonavire::test
