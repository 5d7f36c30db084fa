#pragma once
// The Timekeeper of the window (base/timekeeper.h): the steady clock and a single-shot
// QTimer of the UI thread. UI thread only.

#include <QTimer>

#include <functional>

#include "base/timekeeper.h"

namespace sonavire::app {

class QtTimekeeper : public Timekeeper {
 public:
  // precise: a timer that never comes early (a rule asked again at the call back would
  // only wake once more for the rest); else a coarse one, which may be some 5% late.
  explicit QtTimekeeper(Qt::TimerType type = Qt::CoarseTimer);
  TimePoint Now() const override { return Clock::now(); }
  void WakeAt(TimePoint when, std::function<void()> wake) override;
  void Cancel() override;

 private:
  QTimer timer_;
  std::function<void()> wake_;
};

}  // namespace sonavire::app
