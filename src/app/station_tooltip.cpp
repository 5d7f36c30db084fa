#include "app/station_tooltip.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOption>
#include <QStylePainter>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

#include "app/shown_text.h"

namespace sonavire::app {
namespace {

// Where the hint window goes relative to the pointer: just below the arrow.
constexpr QPoint kBelowPointer(2, 20);

}  // namespace

QString StationHintText(const TRadioPreset* preset) {
  QString text;
  if (preset != nullptr) {
    const QChar cr = QLatin1Char('\r');
    text += kFixedWidthHintMark;
    text += QLatin1String("Name    : ") + ShownText(preset->DisplayName()) + cr;
    text += QLatin1String("Genre   : ") + ShownText(preset->Genre) + cr;
    text += QLatin1String("URL     : ") + ShownText(preset->URL) + cr;
    text += QLatin1String("BitRate : ") + ShownText(preset->BitRateText()) + cr;
    text += QLatin1String("Metaint : ") + QString::number(preset->Metaint) + cr + cr;
  }
  text += QLatin1String(kDoubleClickHintText);
  return text;
}

bool ApplyHintStyle(QString& hint_str, HintTiming& hint_info) {
  if (!hint_str.startsWith(kFixedWidthHintMark)) return false;
  hint_info.reshow_timeout_ms = kFixedHintReshowMs;
  hint_info.hide_timeout_ms = kFixedHintHideMs;
  hint_str.remove(0, 1);
  return true;
}

TooltipWindow::TooltipWindow(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget |
                         Qt::WindowTransparentForInput) {
  // Within the toolkit and at the window system: a top-level window is not made
  // click-through by the attribute alone.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setPalette(QToolTip::palette());
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
  hide_timer_.setSingleShot(true);
  connect(&hide_timer_, &QTimer::timeout, this, &TooltipWindow::HideNow);
}

void TooltipWindow::ShowAt(const QString& text, const QPoint& global_pointer, int hide_after_ms) {
  hint_text_ = text;
  setText(WithLineBreaks(text));
  ensurePolished();  // the style's metrics count from the first show on
  adjustSize();
  QPoint top_left = global_pointer + kBelowPointer;
  if (const QScreen* screen = QGuiApplication::screenAt(global_pointer)) {
    const QRect area = screen->availableGeometry();
    top_left.setX(std::max(area.left(), std::min(top_left.x(), area.right() + 1 - width())));
    if (top_left.y() + height() > area.bottom() + 1)
      top_left.setY(global_pointer.y() - height() - 2);  // above the pointer instead
  }
  move(top_left);
  if (!isVisible()) {
    show();
    // The xcb platform gives a window its empty input shape only when the flag changes
    // on a window that exists; set at creation, the flag alone leaves it taking the pointer.
    if (QWindow* handle = windowHandle()) {
      handle->setFlag(Qt::WindowTransparentForInput, false);
      handle->setFlag(Qt::WindowTransparentForInput, true);
    }
  }
  if (hide_after_ms > 0)
    hide_timer_.start(hide_after_ms);
  else
    hide_timer_.stop();
}

void TooltipWindow::HideNow() {
  hide_timer_.stop();
  hide();
}

void TooltipWindow::paintEvent(QPaintEvent* event) {
  {
    QStylePainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    painter.drawPrimitive(QStyle::PE_PanelTipLabel, option);
  }
  QLabel::paintEvent(event);
}

StationTooltip::StationTooltip(QWidget* control, QWidget* area, TooltipWindow* window,
                               ShowHintEvent show_hint, RefreshHint refresh_hint, QObject* parent)
    : QObject(parent),
      control_(control),
      area_(area),
      window_(window),
      show_hint_(std::move(show_hint)),
      refresh_hint_(std::move(refresh_hint)) {
  pause_timer_.setSingleShot(true);
  reshow_timer_.setSingleShot(true);
  connect(&pause_timer_, &QTimer::timeout, this, &StationTooltip::Show);
  connect(&reshow_timer_, &QTimer::timeout, this, &StationTooltip::Show);
  control->installEventFilter(this);
  if (area != control) area->installEventFilter(this);
  area->setMouseTracking(true);  // the hint is placed where the pointer is, not was
}

void StationTooltip::Renew() {
  if (state_ == State::Renewing && window_ && window_->isVisible()) Show();
}

void StationTooltip::Show() {
  if (!control_ || !window_) return;
  if (QApplication::activePopupWidget() != nullptr) {
    // Nothing over an open menu; a fresh start once it has closed.
    window_->HideNow();
    reshow_timer_.stop();
    state_ = State::Waiting;
    pause_timer_.start(kHintPauseMs);
    return;
  }
  if (refresh_hint_ && area_) refresh_hint_(area_->mapFromGlobal(pointer_));
  QString hint_str = HintOf(control_).short_part;
  HintTiming hint_info;
  const bool can_show = show_hint_ ? show_hint_(hint_str, hint_info) : true;
  const int hide_after = hint_info.reshow_timeout_ms > 0 ? 0 : hint_info.hide_timeout_ms;
  if (can_show && !hint_str.isEmpty())
    window_->ShowAt(hint_str, pointer_, hide_after);
  else
    window_->HideNow();
  if (hint_info.reshow_timeout_ms > 0) {
    state_ = State::Renewing;
    reshow_timer_.start(hint_info.reshow_timeout_ms);
  } else {
    state_ = State::Spent;
  }
}

void StationTooltip::Stop() {
  pause_timer_.stop();
  reshow_timer_.stop();
  if (window_) window_->HideNow();
  state_ = State::Outside;
}

bool StationTooltip::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      return true;  // this control's hints are shown here, not by the toolkit
    case QEvent::Enter:
      pointer_ = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
      if (watched == control_ && state_ == State::Outside) {
        state_ = State::Waiting;
        pause_timer_.start(kHintPauseMs);
      }
      break;
    case QEvent::MouseMove:
      pointer_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      break;
    case QEvent::Leave:
      if (watched == control_) Stop();
      break;
    case QEvent::Hide:
      if (watched == control_) Stop();
      break;
    case QEvent::ContextMenu:
      // The menu is about to open: the hint goes now, and Show waits for the menu to close.
      if (window_) window_->HideNow();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace sonavire::app
