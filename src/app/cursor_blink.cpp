/*
 * Stops the text cursor's blinking after a quiet spell and restores it on input. An
 * application-wide event filter restarts a single-shot timer, whose timeout sets the flash time to
 * 0; Wake puts back the value read at construction.
 */
#include "app/cursor_blink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace sonavire::app {

CursorBlinkRest::CursorBlinkRest(QObject* parent, int rest_ms)
    : QObject(parent), flash_time_(QGuiApplication::styleHints()->cursorFlashTime()) {
  rest_timer_.setSingleShot(true);
  rest_timer_.setInterval(rest_ms);
  connect(&rest_timer_, &QTimer::timeout, this, &CursorBlinkRest::Rest);
  qApp->installEventFilter(this);
  rest_timer_.start();
}

CursorBlinkRest::~CursorBlinkRest() {
  qApp->removeEventFilter(this);
  Wake();
}

bool CursorBlinkRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
      Wake();
      rest_timer_.start();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CursorBlinkRest::Rest() {
  // A flash time of 0 or less means the cursor does not blink already, so there is nothing to stop
  // or restore.
  if (resting_ || flash_time_ <= 0) return;
  resting_ = true;
  QGuiApplication::styleHints()->setCursorFlashTime(0);  // shown, not blinking
}

void CursorBlinkRest::Wake() {
  if (!resting_) return;
  resting_ = false;
  QGuiApplication::styleHints()->setCursorFlashTime(flash_time_);
}

}  // namespace sonavire::app
