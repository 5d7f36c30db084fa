/*
 * Ties the timed offer of a delete to a button and a shortcut. After construction, the offer's
 * change callback runs Show, which makes both available or takes them away together. A click and
 * the key share one handler. The button sits in no layout, so an event filter on the status bar
 * puts it back in place after each resize.
 */
#include "app/undo_bar.h"

#include <QAction>
#include <QEvent>
#include <QToolButton>

#include "app/qt_timekeeper.h"
#include "app/shown_text.h"
#include "app/status_bar.h"

namespace sonavire::app {

// The offer's callback uses button_ and shortcut_, which are declared before offer_ and so exist
// by the time it is built.
UndoDeleteBar::UndoDeleteBar(TStatusBar& status_bar, QWidget& window, std::function<void()> undo)
    : QObject(&window),
      status_bar_(status_bar),
      button_(new QToolButton(&status_bar)),
      shortcut_(new QAction(QStringLiteral("Undo delete"), &window)),
      offer_(std::make_unique<QtTimekeeper>(), [this] { Show(); }) {
  button_->setObjectName(QStringLiteral("btnUndoDelete"));
  button_->setText(QStringLiteral("Undo"));
  button_->setAutoRaise(true);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFocusPolicy(Qt::NoFocus);  // the focus stays where the listener had it
  button_->setAccessibleName(QStringLiteral("Undo delete"));
  button_->hide();
  shortcut_->setObjectName(QStringLiteral("mntmUndoDelete"));
  shortcut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  shortcut_->setShortcutContext(Qt::WindowShortcut);
  shortcut_->setEnabled(false);
  window.addAction(shortcut_);
  // The offer can be past its end by the clock before its timer has fired. The click then undoes
  // nothing, and Withdraw ends the offer, which hides the button through Show. A standing offer is
  // not ended here; that is left to undo.
  const auto run = [this, undo = std::move(undo)] {
    if (offer_.Offered())
      undo();
    else
      offer_.Withdraw();
  };
  connect(button_, &QToolButton::clicked, this, run);
  connect(shortcut_, &QAction::triggered, this, run);
  status_bar.installEventFilter(this);
  Place();
}

bool UndoDeleteBar::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed and then passed on, so the bar still handles it itself.
  if (watched == &status_bar_ && event->type() == QEvent::Resize) Place();
  return QObject::eventFilter(watched, event);
}

void UndoDeleteBar::Show() {
  const bool offered = offer_.Offered();
  button_->setVisible(offered);
  shortcut_->setEnabled(offered);
  if (!offered) return;
  // What comes back, for the pointer and for screen readers.
  const QString name = ShownText(offer_.Preset()->DisplayName());
  button_->setToolTip(TipText(QStringLiteral("Put \u201C%1\u201D back (Ctrl+Z)").arg(name)));
  button_->setAccessibleName(QStringLiteral("Undo delete of %1").arg(name));
  button_->raise();
}

// The button takes its preferred width and the bar's full height: a button 50 wide in a bar 400
// wide starts at x 350.
void UndoDeleteBar::Place() {
  const QSize size(button_->sizeHint().width(), status_bar_.height());
  button_->setGeometry(QRect(QPoint(status_bar_.width() - size.width(), 0), size));
}

}  // namespace sonavire::app
