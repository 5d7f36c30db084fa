#pragma once
// The program's one clock for rules about time (how long a title is heard, when a save is
// due, how long an Undo stands): the steady time, and one call back at a time of the
// caller's choosing. The window's parts take one, so tests give them a Timekeeper whose
// time moves only when the test says (tests/support/manual_timekeeper.h) and the rule runs
// without waiting for real seconds; the window's own is app/qt_timekeeper.h.
//
// The thread that owns a Timekeeper calls it and gets its call backs; nothing throws but
// std::bad_alloc.

#include <chrono>
#include <functional>

namespace sonavire {

class Timekeeper {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  virtual ~Timekeeper() = default;
  virtual TimePoint Now() const = 0;
  // Calls wake once, from the owner's event loop, at when or soon after (never before),
  // in place of the call asked for before; Cancel drops the call asked for.
  virtual void WakeAt(TimePoint when, std::function<void()> wake) = 0;
  virtual void Cancel() = 0;
};

}  // namespace sonavire
