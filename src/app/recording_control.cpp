/*
 * Both commands work from the player's current SongTape: OrderFor joins it with the shown song's
 * mark, the station name and the music folder, and SaveSong or Follow hands the result to the
 * recorder. While Record is on, follow_timer_ runs Follow, which starts a recording whenever the
 * tape is another than the last one followed. After Finish recorder_ is null, and SaveSong and
 * SetRecording return at once.
 */
#include "app/recording_control.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "app/window_thread.h"
#include "presenter/display_text.h"
#include "recording/file_names.h"

namespace sonavire::app {
namespace {

// How often Record looks whether another station's stream has begun.
constexpr int kFollowInterval = 250;  // ms

QAction* MakeAction(QWidget& form, QMenu& menu, const char* name, const QString& caption,
                    const QKeySequence& key) {
  auto* action = new QAction(caption, &menu);
  action->setObjectName(QLatin1String(name));
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  action->setShortcutVisibleInContextMenu(true);
  menu.addAction(action);
  // Added to the form as well, so the key works while the menu is closed.
  form.addAction(action);
  return action;
}

}  // namespace

RecordingControl::RecordingControl(QWidget& form, QMenu& menu, Sources sources)
    : QObject(&form), sources_(std::move(sources)) {
  menu.addSeparator();
  save_ = MakeAction(form, menu, "mntmSaveSong", QStringLiteral("Save this song"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  record_ =
      MakeAction(form, menu, "mntmRecord", QStringLiteral("Record"), QKeySequence(Qt::CTRL | Qt::Key_R));
  record_->setCheckable(true);
  connect(save_, &QAction::triggered, this, [this] { SaveSong(); });
  connect(record_, &QAction::toggled, this, [this](bool on) { SetRecording(on); });
  follow_timer_ = new QTimer(this);
  follow_timer_->setInterval(kFollowInterval);
  connect(follow_timer_, &QTimer::timeout, this, [this] { Follow(); });
  recorder_ = std::make_unique<recording::Recorder>([this](const recording::RecorderNews& news) {
    // The text is copied into the posted call, since news is only a reference that may be gone
    // when the window gets to it.
    PostToWindow(this, [this, text = news.text] { Show(text); });
  });
}

RecordingControl::~RecordingControl() { Finish(); }

void RecordingControl::Show(std::string text) {
  if (sources_.notice) sources_.notice(QString::fromStdString(text));
}

// The player must not be null here: both callers have just taken tape from it.
recording::SongOrder RecordingControl::OrderFor(const std::shared_ptr<const engine::SongTape>& tape) const {
  const engine::Player* player = sources_.player();
  const engine::PlayerSnapshot snapshot = player->Snapshot();
  // Only the marks the title shown may name: the tape's others are older.
  std::optional<engine::TapeMark> mark =
      recording::ShownSong(tape->MarksSinceHeard(), snapshot.title, snapshot.bytes_decoded);
  // A station without titles: all of it is one song.
  if (!mark) mark = engine::TapeMark{tape->begin(), std::string(), true};
  return recording::SongOrder{tape, *mark, ToDisplayUtf8(sources_.station()), recording::UserMusicFolder()};
}

void RecordingControl::SaveSong() {
  if (!recorder_) return;
  const engine::Player* player = sources_.player();
  std::shared_ptr<const engine::SongTape> tape = player ? player->Tape() : nullptr;
  if (!tape) {
    Show("Nothing plays: there is no song to save.");
    return;
  }
  recording::SongOrder order = OrderFor(tape);
  // Read before order is moved into Save.
  const std::string title = ToDisplayUtf8(order.mark.title);
  recorder_->Save(std::move(order));
  Show("Saving \"" + (title.empty() ? std::string("this song") : title) + "\" once it has ended.");
}

void RecordingControl::SetRecording(bool on) {
  if (!recorder_) return;
  if (record_->isChecked() != on) record_->setChecked(on);  // comes back here through toggled
  if (!on) {
    follow_timer_->stop();
    // With the tape forgotten, turning Record on again during the same stream records it;
    // otherwise Follow would take it as already followed.
    followed_.reset();
    if (recorder_->recording()) Show("Recording stopped.");
    recorder_->StopRecording();
    return;
  }
  follow_timer_->start();
  // The first look is made at once instead of one timer interval later.
  Follow();
  Show("Recording: every song from the next title on.");
}

void RecordingControl::Follow() {
  const engine::Player* player = sources_.player();
  std::shared_ptr<const engine::SongTape> tape = player ? player->Tape() : nullptr;
  // followed_ is weak, so it keeps no old tape alive. Once that tape is gone lock() gives null,
  // which never equals the non-null tape here, even if a new tape got the old address.
  if (!tape || tape == followed_.lock()) return;
  followed_ = tape;
  recording::SongOrder order = OrderFor(tape);
  recorder_->Record(
      recording::RecordOrder{tape, order.mark, sources_.keep_partial(), order.station, order.music});
}

void RecordingControl::Finish() {
  // The timer stops before the recorder goes, because Follow uses recorder_ without a null check.
  // A second call, as from the destructor, does nothing more.
  follow_timer_->stop();
  recorder_.reset();
}

}  // namespace sonavire::app
