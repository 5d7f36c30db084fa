/*
 * Stores two-part hints on widgets and follows the pointer to announce the long part for the
 * widget under it. An application-wide event filter keeps hovered_ current, and RefreshHint looks
 * the text up and emits hint() only when it differs from hint_.
 */
#include "app/hints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace sonavire::app {
namespace {

// The dynamic property that holds a widget's hint as its two parts.
constexpr const char* kHintProperty = "sonavireHint";

}  // namespace

HintParts SplitHint(const QString& text) {
  // Only the first bar splits: "Play|Starts it" gives "Play" and "Starts it", and text without a
  // bar serves as both parts.
  const qsizetype bar = text.indexOf(QLatin1Char('|'));
  if (bar < 0) return HintParts{text, text};
  return HintParts{text.left(bar), text.mid(bar + 1)};
}

void SetHint(QWidget* widget, const HintParts& hint) {
  widget->setProperty(kHintProperty, QStringList{hint.short_part, hint.long_part});
}

void SetHint(QWidget* widget, const QString& text) { SetHint(widget, SplitHint(text)); }

HintParts HintOf(const QWidget* widget) {
  const QStringList parts = widget->property(kHintProperty).toStringList();
  // A widget without the property yields an empty list, and so an empty hint.
  if (parts.size() != 2) return HintParts{};
  return HintParts{parts[0], parts[1]};
}

QString LongHintFor(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const HintParts hint = HintOf(w);
    if (!hint.IsEmpty()) return hint.long_part;
    // The climb stops at the window, so a dialog does not take over its owner's hint.
    if (w->isWindow()) break;
  }
  return QString();
}

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TApplicationEvents::RefreshHint() {
  const QString long_hint = LongHintFor(hovered_);
  if (long_hint == hint_) return;
  // Stored before the signal, which carries no text itself.
  hint_ = long_hint;
  emit hint();
}

bool TApplicationEvents::RaiseShowHint(QString& hint_str, HintTiming& hint_info) {
  bool can_show = true;
  // Slots may change the text, can_show and the timing by reference; with none connected, the hint
  // shows.
  emit showHint(hint_str, can_show, hint_info);
  return can_show;
}

void TApplicationEvents::SetHovered(QWidget* widget) {
  hovered_ = widget;
  RefreshHint();
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::Enter:
      // Enter reaches the outermost widget first and the one under the pointer last.
      SetHovered(widget);
      break;
    case QEvent::Leave:
      // Leaving a child for its parent sends no Enter to the parent.
      if (widget == hovered_) SetHovered(widget->isWindow() ? nullptr : widget->parentWidget());
      break;
    case QEvent::MouseMove:
      // Picks up a hint that changed while the pointer stayed on the widget.
      if (widget == hovered_) RefreshHint();
      break;
    default:
      break;
  }
  // The filter only observes, so each event goes on to its receiver.
  return false;
}

}  // namespace sonavire::app
