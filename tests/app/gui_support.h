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
class BoxWatcher : public QObject {
 public:
  struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
  };

  BoxWatcher() {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    poll_.start();
  }

  const std::vector<ShownBox>& Boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box == last_) return;
    last_ = box;
    boxes_.push_back(ShownBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      QTest::mouseClick(ok, Qt::LeftButton);
    else
      box->reject();
  }

  QTimer poll_;
  QPointer<QMessageBox> last_;
  std::vector<ShownBox> boxes_;
};

// A fresh folder with the path of a preset file in it (not created).
struct PresetFolder {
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

// The window on the preset file at path, shown and exposed; its player tries a lost
// station again within `reconnect`.
inline std::unique_ptr<TfrmMain> OpenWindow(const QString& path, engine::ReconnectLimits reconnect = {}) {
  auto window = std::make_unique<TfrmMain>([path] { return path; }, nullptr, reconnect);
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
inline void Click(QWidget* widget, const QPoint& position, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), button, modifiers, widget->mapTo(window, position));
}

inline void DoubleClick(QWidget* widget, const QPoint& position) {
  QWidget* window = widget->window();
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(window, position));
}

// Moves the pointer (enter and leave events included).
inline void Hover(QWidget* widget, const QPoint& position) { QTest::mouseMove(widget, position); }

}  // namespace sonavire::app::testing

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "app/station_list.h"
#include "app/status_bar.h"

namespace sonavire::app::testing {

// Types url into the edit box (replacing what it holds) and clicks Add, as a user would.
inline void TypeAndAdd(TfrmMain& window, const QString& url) {
  QLineEdit* edit = window.Ui().edtNewStation;
  Click(edit, edit->rect().center());
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, url);
  Click(window.Ui().btnAdd, window.Ui().btnAdd->rect().center());
}

// Index of the first row showing caption; -1 for none.
inline int RowOf(const StationListView& list, const QString& caption) {
  for (int row = 0; row < list.topLevelItemCount(); ++row)
    if (list.topLevelItem(row)->text(0) == caption) return row;
  return -1;
}

// Rows as "caption|bit rate", top to bottom.
inline QStringList Rows(const StationListView& list) {
  QStringList rows;
  for (int row = 0; row < list.topLevelItemCount(); ++row)
    rows << list.topLevelItem(row)->text(0) + QLatin1Char('|') + list.topLevelItem(row)->text(1);
  return rows;
}

// Double-clicks the middle of row, through the window system.
inline void DoubleClickRow(StationListView& list, int row) {
  DoubleClick(list.viewport(), list.visualItemRect(list.topLevelItem(row)).center());
}

// An http URL on 127.0.0.1 whose port was free a moment ago: connections are refused.
inline QString RefusedLocalUrl() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) qFatal("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    qFatal("bind failed");
  ::close(fd);
  return QStringLiteral("http://127.0.0.1:%1/stream").arg(ntohs(address.sin_port));
}

// Ids of this process's threads.
inline std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

inline std::string ThreadName(const std::string& id) {
  std::ifstream comm("/proc/self/task/" + id + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Threads started since before, by name, leaving out Qt's own idle pool threads.
inline QStringList NewThreads(const std::set<std::string>& before) {
  QStringList names;
  for (const std::string& id : ThreadIds()) {
    if (before.count(id)) continue;
    const std::string name = ThreadName(id);
    if (name == "Thread (pooled)") continue;
    names << QString::fromStdString(name);
  }
  return names;
}

// Watches the status bar being painted: each paint's time (ms since the watcher was made)
// and panel 1's text then; on_paint, when set, runs inside the paint event, before it.
class PanelPaintWatcher : public QObject {
 public:
  struct PanelPaint {
    qint64 at_ms;
    QString panel1;
  };

  explicit PanelPaintWatcher(TStatusBar* status_bar) : status_bar_(status_bar) {
    clock_.start();
    status_bar_->installEventFilter(this);
  }
  ~PanelPaintWatcher() override { status_bar_->removeEventFilter(this); }

  std::function<void(const QString& panel1)> on_paint;
  const std::vector<PanelPaint>& Paints() const { return paints_; }
  // The first paint whose panel-1 text starts with prefix, or null.
  const PanelPaint* FirstWith(const QString& prefix) const {
    for (const PanelPaint& paint : paints_)
      if (paint.panel1.startsWith(prefix)) return &paint;
    return nullptr;
  }
  const QElapsedTimer& Clock() const { return clock_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == status_bar_ && event->type() == QEvent::Paint) {
      const QString text = status_bar_->PanelText(1);
      paints_.push_back(PanelPaint{clock_.elapsed(), text});
      if (on_paint) on_paint(text);
    }
    return false;
  }

 private:
  TStatusBar* status_bar_;
  QElapsedTimer clock_;
  std::vector<PanelPaint> paints_;
};

}  // namespace sonavire::app::testing
