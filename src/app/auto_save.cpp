#include "app/auto_save.h"

#include <exception>

#include "app/error_boxes.h"
#include "app/qt_timekeeper.h"

namespace sonavire::app {

AutoSave::AutoSave(std::function<void()> save, std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent),
      save_(std::move(save)),
      tell_(std::move(tell)),
      // Never early: the schedule is asked again when the timer comes, and a coarse timer
      // that came a little early would only be armed again for the rest.
      time_(std::make_unique<QtTimekeeper>(Qt::PreciseTimer)) {}

void AutoSave::UseTimekeeper(std::unique_ptr<Timekeeper> time) {
  time_->Cancel();
  time_ = std::move(time);
  armed_ = false;
}

QString AutoSave::FailureText(const QString& error) {
  return MessageWithFullStop(error) +
         QStringLiteral(" Your changes are kept: they are saved with the next change, or at close.");
}

void AutoSave::Changed() {
  schedule_.Changed(time_->Now());
  if (!armed_) Arm();
}

void AutoSave::Saved() {
  schedule_.Saved();
  time_->Cancel();
  armed_ = false;
}

void AutoSave::Arm() {
  const std::optional<SaveSchedule::TimePoint> due = schedule_.Due();
  if (!due) return;
  armed_ = true;
  time_->WakeAt(*due, [this] {
    armed_ = false;
    Tick();
  });
}

void AutoSave::Tick() {
  if (!schedule_.IsDue(time_->Now())) {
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
