/*
 * Holds one pending wake-up at a time: WakeAt replaces the callback and restarts the timer.
 */
#include "app/qt_timekeeper.h"

#include <algorithm>
#include <utility>

namespace sonavire::app {

QtTimekeeper::QtTimekeeper(Qt::TimerType type) {
  timer_.setSingleShot(true);
  timer_.setTimerType(type);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // wake_ is emptied before the call, so a callback that calls WakeAt again keeps the new one it
    // stores.
    if (wake_) std::exchange(wake_, nullptr)();
  });
}

void QtTimekeeper::WakeAt(TimePoint when, std::function<void()> wake) {
  wake_ = std::move(wake);
  // Rounded up, so 1.2 ms left waits 2 ms; a time already past waits 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Now());
  timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void QtTimekeeper::Cancel() {
  timer_.stop();
  wake_ = nullptr;
}

}  // namespace sonavire::app
