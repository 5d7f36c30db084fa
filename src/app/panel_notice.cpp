/*
 * Lets a message occupy one status panel for a fixed time: Show records the moment, and
 * SetPassText gives way while Holding finds that moment recent enough.
 */
#include "app/panel_notice.h"

#include <chrono>

#include "app/qt_timekeeper.h"
#include "app/status_bar.h"

namespace sonavire::app {

PanelNotice::PanelNotice(TStatusBar& status_bar, int panel)
    : status_bar_(status_bar), panel_(panel), time_(std::make_unique<QtTimekeeper>()) {}

void PanelNotice::UseTimekeeper(std::unique_ptr<Timekeeper> time) {
  time_ = std::move(time);
  if (shown_) shown_ = time_->Now();
}

void PanelNotice::Show(const QString& text) {
  status_bar_.SetPanelText(panel_, text);
  shown_ = time_->Now();
}

bool PanelNotice::Holding() const {
  return shown_ && time_->Now() - *shown_ <= std::chrono::milliseconds(kHoldMs);
}

void PanelNotice::SetPassText(const QString& text) {
  // The text is dropped, not queued; the first call after the hold replaces the notice.
  if (Holding()) return;
  shown_.reset();
  status_bar_.SetPanelText(panel_, text);
}

}  // namespace sonavire::app
