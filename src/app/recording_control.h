#pragma once
// The window's "Save this song" (Ctrl+Shift+S) and "Record" (Ctrl+R, checkable): two
// entries of the station list's pop-up menu, with their keys, working from anywhere in
// the window. Both hand the stream's tape to the recorder (recording/recorder.h), which
// writes on a thread of its own; what it did or why it could not is told through the
// window's notice (status panel 1, held there for a while), and playback goes on
// whatever happens.
//
// The song saved is the one whose title is shown: when the next title has arrived but
// is not heard yet, the shown one is saved, and its file is finished at once (its end is
// where the next title began). A song whose beginning the tape does not have (the first
// one after tuning in, or one older than the tape keeps) is saved from what there is,
// and the panel says so. Record writes every song from the next title on, split where the
// titles change (a song under five seconds goes into the next one's file); the one
// playing when it was turned on is kept only with the setting RecordPartial. Record stays
// on across stations: the songs of the next station follow in its own folder. Stopping,
// another station, or closing finishes the file being written with what it has. The
// recorder's news of several songs at once comes as one message.
//
// UI thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "player/player.h"
#include "recording/recorder.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace sonavire::app {

class RecordingControl : public QObject {
  Q_OBJECT
 public:
  struct Sources {
    std::function<const engine::Player*()> player;  // null without sound output
    std::function<std::string()> station;           // the name of the station playing
    std::function<bool()> keep_partial;             // the RecordPartial setting
    std::function<void(const QString&)> notice;     // shows a message in panel 1
  };
  // Adds the two entries to menu (after a separator) and their keys to form. form and menu
  // must outlive this object (make it a child of form).
  RecordingControl(QWidget& form, QMenu& menu, Sources sources);
  ~RecordingControl() override;

  QAction* SaveSongAction() const { return save_; }
  QAction* RecordAction() const { return record_; }

  void SaveSong();
  void SetRecording(bool on);
  // Finishes the files being written with what their tapes hold (the streams are closed
  // first) and waits for them. Nothing can be saved afterwards.
  void Finish();

 private:
  void Show(std::string text);
  void Follow();
  recording::SongOrder OrderFor(const std::shared_ptr<const engine::SongTape>& tape) const;

  const Sources sources_;
  QAction* save_ = nullptr;
  QAction* record_ = nullptr;
  QTimer* follow_timer_ = nullptr;
  std::weak_ptr<const engine::SongTape> followed_;
  std::unique_ptr<recording::Recorder> recorder_;
};

}  // namespace sonavire::app
