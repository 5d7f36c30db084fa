#pragma once
// The Undo of a delete as the listener meets it: a clickable "Undo" at the right end of
// the status bar and Ctrl+Z, both there only while DeleteUndo offers it. UI thread only.

#include <QObject>

#include <functional>

#include "app/undo_delete.h"

class QAction;
class QToolButton;
class QWidget;

namespace sonavire::app {

class TStatusBar;

class UndoDeleteBar : public QObject {
 public:
  // The button goes on status_bar, the shortcut (Ctrl+Z, anywhere in window) on window;
  // undo runs for a click or the key while the offer stands.
  UndoDeleteBar(TStatusBar& status_bar, QWidget& window, std::function<void()> undo);

  DeleteUndo& Offer() { return offer_; }
  QToolButton* Button() const { return button_; }
  QAction* Shortcut() const { return shortcut_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show();
  void Place();

  TStatusBar& status_bar_;
  QToolButton* button_;  // a child of the status bar
  QAction* shortcut_;    // a child of the window
  DeleteUndo offer_;
};

}  // namespace sonavire::app
