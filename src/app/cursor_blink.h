#pragma once
// The text cursor stops blinking after a rest, as the desktops' own toolkits do: a blinking
// cursor repaints the edit box twice a second for as long as the window is open, which is
// most of what an idle window would cost. The first key press or click after the rest
// brings the blinking back. UI thread only; one per application (the flash time is the
// application's).

#include <QObject>
#include <QTimer>

namespace sonavire::app {

inline constexpr int kCursorBlinkRestMs = 10000;

class CursorBlinkRest : public QObject {
  Q_OBJECT
 public:
  explicit CursorBlinkRest(QObject* parent = nullptr, int rest_ms = kCursorBlinkRestMs);
  ~CursorBlinkRest() override;  // the blinking as it was

  bool Resting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rest();
  void Wake();

  QTimer rest_timer_;
  int flash_time_;  // the application's, while blinking
  bool resting_ = false;
};

}  // namespace sonavire::app
