#pragma once
// The station list's pop-up hint: what it says about the preset under the pointer, how a
// hint text chooses its style, the hint window that shows it, and the timing that shows,
// renews and hides it (also for the labels whose text is cut short). UI thread only.

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

#include "app/hints.h"
#include "presets/presets.h"

namespace sonavire::app {

// A hint text starting with this character asks for the fixed-width style.
inline constexpr QChar kFixedWidthHintMark = QLatin1Char('#');

inline constexpr int kHintPauseMs = 500;         // rest before a hint shows
inline constexpr int kDefaultHintHideMs = 2500;  // a normal hint's lifetime
inline constexpr int kFixedHintReshowMs = 200;   // a fixed-width hint's renewal
inline constexpr int kFixedHintHideMs = 20000;   // unused while the renewal runs

inline constexpr const char* kDoubleClickHintText = "Doubleclick a preset to play it!";

// The short hint of the station list with the pointer over preset's row, or over no row
// when preset is null: for a row, "#" and five lines "Name    : ", "Genre   : ",
// "URL     : ", "BitRate : ", "Metaint : " with the preset's display name, genre, URL,
// bit rate text and metadata interval, each ended by a carriage return, one more carriage
// return, then "Doubleclick a preset to play it!"; over no row only that last sentence.
// Values are the stored bytes made text (ShownText).
QString StationHintText(const TRadioPreset* preset);

// The style rule of a hint about to show: a hint_str starting with "#" loses it, and gets
// the fixed-width style with a renewal every 200 ms and a hide time-out of 20000 ms
// (returns true); any other hint_str, an empty one included, keeps its text and the
// default timing in hint_info (returns false). Pure.
bool ApplyHintStyle(QString& hint_str, HintTiming& hint_info);

// A pop-up hint window: plain text only (never markup), line breaks at carriage returns,
// no wrapping, in the tooltip colours; never takes the mouse or the focus. It is
// transparent to input at the window system's level too, so a pointer that runs onto it
// stays over the control beneath, which keeps getting its moves.
class TooltipWindow : public QLabel {
  Q_OBJECT
 public:
  explicit TooltipWindow(QWidget* parent);

  // Shows text with its top left corner just below global_pointer (kept on the screen);
  // hides itself after hide_after_ms milliseconds when that is positive.
  void ShowAt(const QString& text, const QPoint& global_pointer, int hide_after_ms);
  void HideNow();
  // The text as set, before line breaks were applied.
  const QString& HintText() const { return hint_text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString hint_text_;
  QTimer hide_timer_;
};

// Runs the pop-up hint of one control (the station list, or a label cut short):
// - when the pointer enters the control, the hint shows after kHintPauseMs;
// - before every show, refresh_hint (when set) is given the pointer's position in the area
//   to set the control's hint for what is under it now, so a hint never tells of a row
//   that has gone; then show_hint (the application's show-hint event) may change the text
//   and the timing; an empty text shows nothing;
// - with a re-show time-out the hint is rebuilt from the control's current short hint and
//   placed at the pointer again after each time-out, for as long as the pointer stays;
// - without one it shows once and hides after its hide time-out; then no hint shows until
//   the pointer has left the control and come back.
// Leaving the control hides the hint at once. While a pop-up menu is open no hint shows:
// opening a context menu on the control hides it, and it comes back kHintPauseMs after
// the menu has closed, if the pointer is still there.
class StationTooltip : public QObject {
  Q_OBJECT
 public:
  using ShowHintEvent = std::function<bool(QString& hint_str, HintTiming& hint_info)>;
  using RefreshHint = std::function<void(const QPoint& area_position)>;

  // control: the widget whose hint is shown; area: the child that receives its mouse
  // moves (the list's viewport), which gets mouse tracking. Both must outlive this object
  // or be its parents.
  StationTooltip(QWidget* control, QWidget* area, TooltipWindow* window, ShowHintEvent show_hint,
                 RefreshHint refresh_hint, QObject* parent);

  TooltipWindow* Window() const { return window_; }
  // When the hint is showing and renewed, rebuilds it now (after the control's contents
  // changed under the pointer, a row deleted); otherwise nothing.
  void Renew();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class State { Outside, Waiting, Renewing, Spent };

  void Show();
  void Stop();

  QPointer<QWidget> control_;
  QPointer<QWidget> area_;
  QPointer<TooltipWindow> window_;
  ShowHintEvent show_hint_;
  RefreshHint refresh_hint_;
  State state_ = State::Outside;
  QPoint pointer_;  // global position of the last mouse event seen over the control
  QTimer pause_timer_;
  QTimer reshow_timer_;
};

}  // namespace sonavire::app
