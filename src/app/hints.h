#pragma once
// Control hints and the application-wide hint events.
//
// A hint has a short part (what a pop-up hint shows) and a long part (what status panel 0
// shows). Design-time hints are written "short|long" or as one text for both; a hint
// built at run time from server text is set as its two parts, so a "|" inside a station's
// name never splits it. UI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace sonavire::app {

struct HintParts {
  QString short_part;
  QString long_part;

  bool IsEmpty() const { return short_part.isEmpty() && long_part.isEmpty(); }
  bool operator==(const HintParts&) const = default;
};

// text split at its first "|"; without one both parts are the whole text. Pure.
HintParts SplitHint(const QString& text);

// The hint stored on widget (empty when none was set).
void SetHint(QWidget* widget, const HintParts& hint);
void SetHint(QWidget* widget, const QString& text);
HintParts HintOf(const QWidget* widget);

// The long part of the hint of widget, or of its nearest parent with a hint when widget
// has none; empty when nothing up the chain has one or widget is null.
QString LongHintFor(const QWidget* widget);

// Timing of one pop-up hint, which a show-hint handler may change.
struct HintTiming {
  // When positive, the hint is rebuilt and placed at the pointer again after this many
  // milliseconds, for as long as the pointer stays over the control.
  int reshow_timeout_ms = 0;
  // Without a re-show, the hint disappears after this many milliseconds.
  int hide_timeout_ms = 2500;
};

// The application's hint events (aplctnvntsMain).
//
// Watches, as an event filter on the application, which widget is under the pointer, and
// keeps the application's hint: the long hint (LongHintFor) of that widget, re-read as the
// pointer enters, leaves and moves. Emits hint() whenever that text changes. Pop-up hint
// windows ask RaiseShowHint before every show and re-show, which emits showHint().
class TApplicationEvents : public QObject {
  Q_OBJECT
 public:
  explicit TApplicationEvents(QObject* parent = nullptr);
  ~TApplicationEvents() override;

  // The current application hint.
  const QString& Hint() const { return hint_; }
  // The widget the pointer is over, as far as this object has seen (may be null).
  QWidget* HoveredWidget() const { return hovered_; }

  // Re-reads the hint of the hovered widget (after a hint was changed under the pointer).
  void RefreshHint();

  // Emits showHint; returns the can_show that the handlers leave (true unless one says no).
  bool RaiseShowHint(QString& hint_str, HintTiming& hint_info);

 signals:
  // The application hint has changed; read it with Hint().
  void hint();
  // A pop-up hint is about to show with hint_str (its short part); handlers may change the
  // text, forbid the show through can_show, and change the timing in hint_info.
  // Connect directly only: the arguments are references.
  void showHint(QString& hint_str, bool& can_show, sonavire::app::HintTiming& hint_info);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetHovered(QWidget* widget);

  QPointer<QWidget> hovered_;
  QString hint_;
};

}  // namespace sonavire::app
