#pragma once
// The listening history in the window: what the window shows (TfrmMain::NowPlaying) goes
// to history::Listening, which tells the titles heard long enough; they go to the history
// file on the history's own thread, and "History..." (Ctrl+H, and the station list's
// context menu) opens the History window. Heard time is read from a Timekeeper (a QTimer
// of the UI thread, or the tests' own). A file that cannot be written is told once, in
// status panel 1, and playback goes on.
//
// UI thread only; made by the window, after its components, and gone with it. The file
// is the one DefaultHistoryPath names when the link is made, unless one is given.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "app/history_window.h"
#include "base/timekeeper.h"
#include "history/entry.h"
#include "history/listening.h"

class QAction;
class QMenu;

namespace sonavire::history {
class HistoryWriter;
}

namespace sonavire::app {

class TfrmMain;

class HistoryLink : public QObject {
  Q_OBJECT
 public:
  using HistoryNotice = std::function<void(const QString& message)>;

  // menu: the station list's context menu; "History..." goes at its end, and its key
  // works anywhere in window. notice: shows a message in status panel 1.
  HistoryLink(TfrmMain& window, QMenu& menu, HistoryNotice notice);
  HistoryLink(TfrmMain& window, QMenu& menu, HistoryNotice notice, std::string path);
  // Close, unless it has run.
  ~HistoryLink() override;

  QAction* HistoryAction() const { return action_; }
  // The History window; null until it was first opened.
  HistoryWindow* Window() const { return history_window_; }
  const std::string& Path() const;
  // Tests: heard time from there on comes from time. A title heard until now starts
  // afresh on it, as if it began to show now.
  void UseTimekeeper(std::unique_ptr<Timekeeper> time);

  // Shows the History window (made, and the file read for it, the first time) and
  // brings it to the front.
  void OpenWindow();
  // The main window closes: the History window closes, the entries still queued are
  // written and the history's thread ends. Nothing is recorded after this.
  void Close();

 private:
  void Changed();
  void Tick();
  void Record(const history::Entry& entry);
  void ArmTimer();
  // Now by time_, with the wall clock's time.
  history::Moment Now() const;

  TfrmMain& window_;
  HistoryNotice notice_;
  std::string path_;
  QAction* action_;  // a child of this object
  std::unique_ptr<Timekeeper> time_;
  history::Listening listening_;
  QPointer<HistoryWindow> history_window_;          // a child of the main window
  std::unique_ptr<history::HistoryWriter> writer_;  // null once closed
};

}  // namespace sonavire::app
