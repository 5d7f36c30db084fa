#pragma once
// A Timekeeper (base/timekeeper.h) whose time moves only when the test says: Advance runs
// the call back that has come due, at once, so a rule about time (a title heard for 10 s,
// a save 2 s after a change) is driven without waiting for the seconds. One thread.

#include <chrono>
#include <functional>
#include <utility>

#include "base/timekeeper.h"

namespace sonavire::test {

class ManualTimekeeper : public Timekeeper {
 public:
  TimePoint Now() const override { return now_; }
  void WakeAt(TimePoint when, std::function<void()> wake) override {
    when_ = when;
    wake_ = std::move(wake);
  }
  void Cancel() override { wake_ = nullptr; }

  // The time moves on by `by`; the call back due by then runs (and any it asks for that
  // is due by then too).
  void Advance(std::chrono::milliseconds by) {
    now_ += by;
    while (wake_ && now_ >= when_) std::exchange(wake_, nullptr)();
  }
  // A call back is asked for.
  bool Waiting() const { return static_cast<bool>(wake_); }

 private:
  TimePoint now_{std::chrono::hours(1)};
  TimePoint when_{};
  std::function<void()> wake_;
};

}  // namespace sonavire::test
