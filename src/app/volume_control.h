#pragma once
// The volume as the window offers it: Ctrl+Up and Ctrl+Down anywhere in the window, and
// the mouse wheel over the info panel, move it in steps (stream/volume_steps.h); Ctrl+M
// mutes and unmutes. Each change goes to `apply` and shows the level in the panel's
// indication label for a moment; while muted the label says "Muted" for as long as the
// mute lasts (from the start, too, when the level read at start is muted), so a silent
// window always says why. The keys type nothing in the edit box or the list.
//
// UI thread only. Owned by the window (a child QObject of it).

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class QWidget;

namespace sonavire::app {

class TLabel;

class VolumeControl : public QObject {
  Q_OBJECT
 public:
  using Apply = std::function<void(int32_t level, bool muted)>;
  // window: where the keys work; panel: where the wheel works (over it and the widgets it
  // holds when this is made); indication: a hidden label in the panel that shows the
  // level after a change.
  VolumeControl(QWidget& window, QWidget& panel, TLabel& indication, Apply apply);

  // Sets the control without showing the level (the level read at start); applies it.
  // A muted control shows "Muted" at once.
  void Set(int32_t level, bool muted);
  void Step(int steps);
  // Sets the level (kept within 0..100) from outside the window, unmuting, and shows it.
  // A level of 0 while muted changes nothing: it is silent either way, and the level
  // stays to come back to (0 is what a muted control reads from outside).
  void SetLevel(int32_t level);
  void ToggleMute();
  int32_t level() const { return level_; }
  bool muted() const { return muted_; }
  // The indication shows a change for its moment (kIndicationMilliseconds); after it the
  // label is hidden, or says "Muted" while muted.
  bool ShowingChange() const { return hide_timer_.isActive(); }

  // How long the indication stays after the last change.
  static constexpr int kIndicationMilliseconds = 1500;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Changed();
  // After a change's moment: "Muted" stays while muted; otherwise the label goes.
  void Settle();

  QWidget& panel_;
  TLabel& indication_;
  const Apply apply_;
  QTimer hide_timer_;
  int32_t level_ = 100;
  bool muted_ = false;
  int wheel_remainder_ = 0;  // eighths of a degree not yet a whole notch (fine wheels)
};

}  // namespace sonavire::app
