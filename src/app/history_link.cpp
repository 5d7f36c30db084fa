/*
 * Turns what the window shows as playing into history entries. A now-playing change or a timer
 * wake is put to listening_, and an entry it hands back goes through Record to writer_ and to the
 * History window if there is one. Both paths end in ArmTimer, so the next wake follows the latest
 * state. writer_ also serves as the open flag: once Close has reset it, Changed, Tick and
 * OpenWindow return at once.
 */
#include "app/history_link.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <chrono>
#include <vector>

#include "app/history_window.h"
#include "app/main_window.h"
#include "app/qt_timekeeper.h"
#include "app/window_thread.h"
#include "history/history_place.h"
#include "history/history_writer.h"

namespace sonavire::app {
namespace {

history::Heard HeardOf(const desktop::NowPlaying& now) {
  history::Heard heard;
  heard.under_way = now.status == desktop::PlaybackStatus::Playing;
  heard.station_name = now.station_name.toStdString();
  heard.station_url = now.station_url.toStdString();
  heard.title = now.title.toStdString();
  return heard;
}

}  // namespace

HistoryLink::HistoryLink(TfrmMain& window, QMenu& menu, HistoryNotice notice)
    : HistoryLink(window, menu, std::move(notice), history::DefaultHistoryPath()) {}

HistoryLink::HistoryLink(TfrmMain& window, QMenu& menu, HistoryNotice notice, std::string path)
    : QObject(&window),
      window_(window),
      notice_(std::move(notice)),
      path_(std::move(path)),
      action_(new QAction(QStringLiteral("History..."), this)),
      time_(std::make_unique<QtTimekeeper>()) {
  // The failure is told on the window's thread; the writer is gone before this object.
  writer_ = std::make_unique<history::HistoryWriter>(path_, [this](const std::string& message) {
    // message is a reference, so its text is copied into the posted call, which may run after the
    // writer's callback has returned.
    PostToWindow(this, [this, text = QString::fromStdString(message)] {
      if (notice_) notice_(text);
    });
  });
  action_->setObjectName(QStringLiteral("mntmHistory"));
  action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  action_->setShortcutContext(Qt::WindowShortcut);
  action_->setShortcutVisibleInContextMenu(true);
  menu.addAction(action_);
  // Being an action of the window as well lets Ctrl+H work while the context menu is closed.
  window.addAction(action_);
  connect(action_, &QAction::triggered, this, &HistoryLink::OpenWindow);

  connect(&window_, &TfrmMain::nowPlayingChanged, this, &HistoryLink::Changed);
  // A title already showing when the link is made sends no new signal, so the present state is
  // read once here. writer_ and time_ must exist by now.
  Changed();
}

HistoryLink::~HistoryLink() { Close(); }

const std::string& HistoryLink::Path() const { return path_; }

void HistoryLink::UseTimekeeper(std::unique_ptr<Timekeeper> time) {
  time_->Cancel();
  time_ = std::move(time);
  // Times of the old clock mean nothing to the new one: what shows starts afresh.
  listening_ = history::Listening();
  Changed();
}

// The steady part is replaced because ArmTimer hands listening_'s due times to time_: both must
// count on the same clock, or wakes would come at the wrong moment.
history::Moment HistoryLink::Now() const {
  history::Moment now = history::Now();
  now.steady = time_->Now();
  return now;
}

void HistoryLink::Changed() {
  if (!writer_) return;
  if (std::optional<history::Entry> entry = listening_.Observe(Now(), HeardOf(window_.NowPlaying())))
    Record(*entry);
  ArmTimer();
}

void HistoryLink::Tick() {
  if (!writer_) return;
  if (std::optional<history::Entry> entry = listening_.Tick(Now())) Record(*entry);
  ArmTimer();
}

void HistoryLink::ArmTimer() {
  const std::optional<std::chrono::steady_clock::time_point> due = listening_.Due();
  if (!due) {
    // Without this, a wake set for an earlier state could still call Tick.
    time_->Cancel();
    return;
  }
  time_->WakeAt(*due, [this] { Tick(); });
}

void HistoryLink::Record(const history::Entry& entry) {
  writer_->Append(entry);
  if (history_window_) history_window_->Add(entry);
}

// Closing the window merely hides it, as it is not set to delete on close, so a later call finds
// the same window and does not load the file again.
void HistoryLink::OpenWindow() {
  if (!writer_) return;
  if (!history_window_) {
    history_window_ = new HistoryWindow(&window_);
    // Everything recorded until now is in the file by the time it is read; what is
    // recorded from now on reaches the window through Record.
    writer_->Load([this](std::vector<history::Entry> entries) {
      // history_window_ is tested again inside the posted call, since the window may be gone by
      // the time the entries arrive.
      PostToWindow(this, [this, entries = std::move(entries)] {
        if (history_window_) history_window_->SetEntries(entries);
      });
    });
  }
  history_window_->show();
  history_window_->raise();
  history_window_->activateWindow();
}

void HistoryLink::Close() {
  if (history_window_) history_window_->close();
  time_->Cancel();
  writer_.reset();  // writes what is queued and joins the thread
}

}  // namespace sonavire::app
