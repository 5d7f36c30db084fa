#pragma once
// Helpers for the window tests: watching for modal message boxes and dismissing them,
// a temporary folder for the preset file, and the window opened on it. UI thread only.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "app/main_window.h"

namespace sonavire::app::testing {

// Every modal message box that opens while this object lives is recorded and closed with
// its OK button, as a user would, so no box is ever left blocking a test.
class TBoxWatcher : public QObject {
 public:
  struct TBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
  };

  TBoxWatcher() {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    poll_.start();
  }

  const std::vector<TBox>& Boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box == last_) return;
    last_ = box;
    boxes_.push_back(TBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      QTest::mouseClick(ok, Qt::LeftButton);
    else
      box->reject();
  }

  QTimer poll_;
  QPointer<QMessageBox> last_;
  std::vector<TBox> boxes_;
};

// A fresh folder with the path of a preset file in it (not created).
struct TPresetFolder {
  QTemporaryDir dir;
  QString ini = dir.filePath(QStringLiteral("Sonavire.ini"));

  void Write(const QByteArray& bytes) const {
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(ini));
    file.write(bytes);
  }
  QByteArray Read() const {
    QFile file(ini);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
  }
};

// The window on the preset file at path, shown and exposed.
inline std::unique_ptr<TfrmMain> OpenWindow(const QString& path) {
  auto window = std::make_unique<TfrmMain>([path] { return path; });
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qFatal("window not exposed");
  return window;
}

// Makes window the active one, so shortcuts and focus work as for a user.
inline bool Activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window);
}

}  // namespace sonavire::app::testing

namespace sonavire::app::testing {

// Mouse actions through the window system, as a user's mouse would give them (context
// menus and double-clicks included). position is in widget's coordinates.
inline void Click(QWidget* widget, const QPoint& position,
                  Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), button, modifiers,
                    widget->mapTo(window, position));
}

inline void DoubleClick(QWidget* widget, const QPoint& position) {
  QWidget* window = widget->window();
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                     widget->mapTo(window, position));
}

// Moves the pointer (enter and leave events included).
inline void Hover(QWidget* widget, const QPoint& position) {
  QTest::mouseMove(widget, position);
}

}  // namespace sonavire::app::testing
