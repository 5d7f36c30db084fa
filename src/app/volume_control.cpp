/*
 * Brings the keys, the wheel and calls from outside together on one level and one mute flag. Step,
 * SetLevel and ToggleMute finish in Changed, which passes both values to apply_, shows the
 * indication and starts the timer; when that runs out, Settle decides whether the label goes or
 * stays. Set applies its values too, but does not announce the level.
 */
#include "app/volume_control.h"

#include <QAction>
#include <QWheelEvent>
#include <QWidget>

#include "app/label.h"
#include "presenter/volume_steps.h"

namespace sonavire::app {
namespace {

// A wheel notch, in the eighths of a degree QWheelEvent counts.
constexpr int kNotch = 120;

QAction* WindowKey(QWidget& window, const QKeySequence& keys, const char* name) {
  auto* action = new QAction(&window);
  action->setObjectName(QLatin1String(name));
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  // A shortcut works only once its action has been added to a widget; being the window's child
  // gives the action an owner but does not make the key live.
  window.addAction(action);
  return action;
}

}  // namespace

VolumeControl::VolumeControl(QWidget& window, QWidget& panel, TLabel& indication, Apply apply)
    : QObject(&window), panel_(panel), indication_(indication), apply_(std::move(apply)) {
  hide_timer_.setSingleShot(true);
  hide_timer_.setInterval(kIndicationMilliseconds);
  connect(&hide_timer_, &QTimer::timeout, this, &VolumeControl::Settle);
  connect(WindowKey(window, QKeySequence(Qt::CTRL | Qt::Key_Up), "actVolumeUp"), &QAction::triggered, this,
          [this] { Step(1); });
  connect(WindowKey(window, QKeySequence(Qt::CTRL | Qt::Key_Down), "actVolumeDown"), &QAction::triggered,
          this, [this] { Step(-1); });
  connect(WindowKey(window, QKeySequence(Qt::CTRL | Qt::Key_M), "actMute"), &QAction::triggered, this,
          [this] { ToggleMute(); });
  // Over the panel and whatever is in it: its labels and the spectrum.
  panel_.installEventFilter(this);
  for (QWidget* child : panel_.findChildren<QWidget*>()) child->installEventFilter(this);
  indication_.hide();
}

void VolumeControl::Set(int32_t level, bool muted) {
  level_ = SteppedVolume(level, 0);
  muted_ = muted;
  if (apply_) apply_(level_, muted_);
  // While an earlier change is still on show the label is left alone; the timer calls Settle
  // later, which then reads the new mute flag.
  if (!hide_timer_.isActive()) Settle();
}

void VolumeControl::Step(int steps) {
  level_ = SteppedVolume(level_, steps);
  muted_ = false;  // turning it up or down is wanting to hear it
  Changed();
}

void VolumeControl::SetLevel(int32_t level) {
  if (muted_ && level <= 0) return;
  level_ = SteppedVolume(level, 0);
  muted_ = false;
  Changed();
}

void VolumeControl::ToggleMute() {
  // The level is not touched, so muting at 40 and unmuting comes back to 40.
  muted_ = !muted_;
  Changed();
}

void VolumeControl::Changed() {
  if (apply_) apply_(level_, muted_);
  indication_.SetCaption(QString::fromStdString(VolumeIndication(level_, muted_)));
  indication_.show();
  indication_.raise();
  // Starting a running timer begins its interval again, so during a series of steps the label
  // stays until 1500 ms after the last one.
  hide_timer_.start();
}

void VolumeControl::Settle() {
  if (!muted_) {
    indication_.hide();
    return;
  }
  // The caption is set here as well, because Settle can be reached from Set, with no Changed
  // before it.
  indication_.SetCaption(QString::fromStdString(VolumeIndication(level_, true)));
  indication_.show();
  indication_.raise();
}

bool VolumeControl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
      (watched == &panel_ || panel_.isAncestorOf(static_cast<QWidget*>(watched)))) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Fine wheels send less than a notch at a time, so the rest is carried over. Three moves of 50
    // add up to 50, 100 and 150: the third gives one step and leaves 30. Division rounds towards
    // zero, so -150 gives one step down and leaves -30.
    wheel_remainder_ += wheel->angleDelta().y();
    const int notches = wheel_remainder_ / kNotch;
    wheel_remainder_ -= notches * kNotch;
    if (notches != 0) Step(notches);
    // The event is consumed even without a whole notch; otherwise it could travel from a child up
    // to the panel, which has the same filter, and be counted twice.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace sonavire::app
