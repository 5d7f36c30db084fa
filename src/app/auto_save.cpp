#include "app/auto_save.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/error_boxes.h"

namespace sonavire::app {

AutoSave::AutoSave(std::function<void()> save, std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent), save_(std::move(save)), tell_(std::move(tell)) {
  timer_.setSingleShot(true);
  // Never early: the schedule is asked again when the timer comes, and a coarse timer
  // that came a little early would only be armed again for the rest.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

QString AutoSave::FailureText(const QString& error) {
  return MessageWithFullStop(error) + QStringLiteral(" Your changes are kept: they are saved with the next change, or at close.");
}

void AutoSave::Changed() {
  schedule_.Changed(SaveSchedule::Clock::now());
  if (!timer_.isActive()) Arm();
}

void AutoSave::Saved() {
  schedule_.Saved();
  timer_.stop();
}

void AutoSave::Arm() {
  const std::optional<SaveSchedule::TimePoint> due = schedule_.Due();
  if (!due) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - SaveSchedule::Clock::now());
  timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void AutoSave::Tick() {
  if (!schedule_.IsDue(SaveSchedule::Clock::now())) {
    Arm();
    return;
  }
  try {
    save_();
    schedule_.Saved();
  } catch (...) {
    const QString error = ExceptionMessage(std::current_exception());
    if (schedule_.Failed()) tell_(FailureText(error));
  }
}

}  // namespace sonavire::app
