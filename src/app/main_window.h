#pragma once
// The main window frmMain: a thin wiring of the components' events to the station list,
// hint and preset logic. UI thread only; every handler runs on it.
//
// Program-wide state lives here: the preset collection (Presets), the preset last opened
// (ActivePreset, kept by id so it can never dangle), the current stream's tag entries
// (StreamKeys), and the engine with the player that plays one station at a time. The
// window never waits for the network: opening a station returns at once and its outcome
// arrives as the player's event (PlayerEvent), on this thread.
//
// Handlers that can fail run guarded (RunGuarded): an exception is shown in the
// application's error box and the event stops there.
//
// Every change to what the preset file holds (a station added, deleted or learned from
// its server, the volume and mute, stations from links or the directory) is saved in the
// background soon after (app/auto_save.h: within 2 s of the first unsaved change, at most
// once every 2 s), and once more at close. A background save that fails says so once in
// status panel 1; the close tries again and shows its box.
//
// The 500 ms status pass runs while a station is asked for, plays or connects again, and
// rests once nothing does and what it shows has settled (StatusRest); the 50 ms spectrum
// pass rests while nothing plays. Opening a station wakes both.

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/anchors.h"
#include "app/hints.h"
#include "app/main_window_ui.h"
#include "app/panel_notice.h"
#include "app/preset_path.h"
#include "app/same_stream.h"
#include "app/status_display.h"
#include "app/volume_control.h"
#include "desktop/now_playing.h"
#include "player/player.h"
#include "presenter/status_pass.h"
#include "presenter/tags.h"
#include "presets/presets.h"

class QCloseEvent;
class QResizeEvent;

namespace sonavire::app {

class AutoSave;
class DirectoryService;
class TooltipWindow;
class HistoryLink;
class RecordingControl;
class StationTooltip;
class UndoDeleteBar;

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // Gives the preset file's place (a plain path converts to one); asked afresh at
  // start-up and at every close.
  using PresetPathSource = std::function<PresetPlace()>;

  // Builds the window and runs FormCreate: opens the sound output and its player (an
  // "Error" box, shown modally before the window, when that fails; start-up goes on),
  // runs one status pass, makes the place's first start copy (CopyAtFirstStart),
  // loads the presets from the file preset_path gives and fills the station list.
  // reconnect: how the player tries a lost station again (tests shorten it).
  explicit TfrmMain(PresetPathSource preset_path = DefaultPresetPathSource(), QWidget* parent = nullptr,
                    engine::ReconnectLimits reconnect = {});
  // Releases the sound output if FormClose has not; saves nothing.
  ~TfrmMain() override;

  // DefaultPresetPlace, asked afresh each time (see app/preset_path.h).
  static PresetPathSource DefaultPresetPathSource();

  const TfrmMainUi& Ui() const { return ui_; }

  // The collection; null once FormClose has destroyed it.
  TPresets* Presets() const { return presets_.get(); }
  // The preset last opened for playing; null when none was or it has been deleted.
  TRadioPreset* ActivePreset() const;
  // Makes preset (which must be in Presets) the active preset; null clears it.
  void SetActivePreset(const TRadioPreset* preset);
  TKeys& StreamKeys() { return stream_keys_; }
  // Whether the sound output is open (from start-up until FormClose).
  bool HasSoundOutput() const { return player_ != nullptr; }
  // What the player shows now; an idle snapshot without sound output.
  engine::PlayerSnapshot Snapshot() const;

  // The window's events.
  void FormCreate();
  // Saves the presets (making the place's folder first when it asks for that,
  // MakeFolderForSave), whether or not a background save is due; on success destroys them, stops the timers,
  // stops the player (a connect under way is cancelled, not waited for), releases the sound output and lets
  // the window close; on failure shows the application's error box and keeps the window
  // open with presets and sound output as they were.
  void FormClose(QCloseEvent* event);
  // Keeps status panel 1 at its width; panel 0 takes the rest of the bar.
  void FormResize();

  // The application's events: the hint under the pointer to status panel 0, and the
  // style of a pop-up hint about to show ("#": fixed-width font and a renewal every
  // 200 ms; otherwise the window's font and the default timing).
  void aplctnvntsMainHint();
  void aplctnvntsMainShowHint(QString& HintStr, bool& CanShow, HintTiming& HintInfo);

  // Adds the URL in the edit box (as typed) to the presets and rebuilds the list; a URL
  // already there (ASCII case ignored) adds nothing and selects that preset's row. Enter
  // in the edit box (either key) does the same.
  void btnAddClick();
  // Deletes the preset of the first selected row (clearing ActivePreset when it is that
  // preset) and rebuilds the list; nothing when no row is selected. Undo is offered for
  // 10 s (UndoDelete: a button at the end of the status bar, and Ctrl+Z).
  void mntmDeletePresetsClick();
  // Puts the preset deleted last back, with all its values, while Undo is offered; it is
  // the active preset again when it was and its stream still plays.
  void UndoDeleteClick();
  UndoDeleteBar& UndoDelete() const { return *undo_delete_; }
  // Opens the in-place editor on the name of the first selected row (F2); Enter keeps
  // the name (a blank one gives the automatic name back), Escape leaves it.
  void mntmRenameClick();
  // Stops the station; the window goes idle and the station can be played again.
  void mntmStopClick();
  // Plays the station last played again, when it is still in the list.
  void mntmPlayAgainClick();
  // Opens the preset of the first selected row for playing, without waiting: it becomes
  // the active preset, the old stream stops, status panel 1 shows "Opening new connection
  // with " and its name, the labels go idle and the strip black, and the pointer shows
  // that something is under way. A double-click while a station connects replaces that
  // attempt. The outcome comes as a player event: playing, or the "Error" box.
  void lstvwStationsDblClick();
  // The player's events: the connect's outcome (the "Error" box on failure, shown without
  // waiting, over the window the listener is in: ErrorBoxParent; a station that had
  // played says it stopped) and the end of a stream; each runs a status pass at once.
  void OnPlayerEvent(const engine::PlayerEvent& event);
  // Sets the list's hint to the details of the preset under position (in the rows' area).
  void lstvwStationsMouseMove(Qt::KeyboardModifiers Shift, const QPoint& position);
  // The status pass, every 500 ms (and once at start-up with tmrStreamTags as Sender):
  // Sender stops; the stream's tags are read into StreamKeys and shown (ShowStatusView);
  // Sender starts again, also when that failed (the application's error box then shows
  // the error and the pass ends), unless the pass may rest: nothing plays, connects or
  // reconnects, the processor load shown has come down (StatusRest) and no notice holds
  // status panel 1. Asking for a station, a preset change and a notice start it again. While the stream
  // plays, the active preset (if it still exists) learns from it and the list is rebuilt when a stored value
  // changed; status panel 1 shows the playing or the idle text (while a station connects it keeps its opening
  // text; while a lost one connects again it says so, with the attempt). Does nothing once the window has
  // closed.
  void tmrStreamTagsTimer(QTimer* Sender);
  // The spectrum pass, every 50 ms: column x of the strip shows value x-1 of the stream's
  // spectrum as a yellow bar on black, at the screen's resolution; all black while nothing
  // plays or nothing was delivered. Failures end the pass quietly; the strip keeps its
  // picture.
  void tmrSpectrumTimer();

  // The pop-up hint window of the station list, and of the labels cut short.
  TooltipWindow* HintWindow() const;

  // For the desktop services (app/desktop_link.h).
  // What plays, as of the last status pass or volume change; nowPlayingChanged tells of
  // each change.
  const desktop::NowPlaying& NowPlaying() const { return now_playing_; }
  // Plays the station last played, else the selected one, else the first row.
  void PlayStation();
  // Plays the station step rows after (step > 0) or before the active one, else the one
  // played last, in the list's order, going round at the ends; the first row when there
  // is neither. Nothing with an empty list.
  void PlayAdjacentStation(int step);
  // Sets the volume control (0 to 100) as the keys would, indication included.
  void SetVolumeLevel(int level);
  // Adds each link that names a station new to the list and plays the first (see
  // app/open_links.h); a link that names none gets the "Error" box, without waiting.
  void OpenLinks(const QStringList& links);
  // Shows the window on top and asks for it to be made the active one.
  void Raise();

  // The listening history and its window (app/history_link.h).
  HistoryLink& History() const { return *history_; }
  // The presets saved in the background (app/auto_save.h).
  AutoSave& AutoSaver() const { return *auto_save_; }
  // The message that holds status panel 1 a while (app/panel_notice.h).
  PanelNotice& Notice() const { return *notice_; }

  // For the station directory (app/find_window.h). Opens url, a station that is not in
  // the presets, as a preset is opened (without an active preset; status panel 1 names
  // it by name while it connects). may_reach_private: engine::OpenOptions's (the
  // directory's answer says).
  void PlayUrl(const std::string& url, const std::string& name, bool may_reach_private);
  // Rebuilds the station list after the presets were changed from outside, selecting the
  // row of select when given; the change is saved soon.
  void PresetsChanged(std::optional<uint64_t> select);
  // Shows the "Find stations" window (Ctrl+F).
  void mntmFindStationsClick();
  DirectoryService* Directory() const { return directory_; }

 signals:
  void nowPlayingChanged();
  // A preset was opened for playing (double-click, Enter, play again, links, the
  // desktop's keys): once for each opening.
  void presetOpened(uint64_t preset_id);
  // The outcome of an opening (playing, failed, ...), before the window shows it.
  void playerEvent(const sonavire::engine::PlayerEvent& event);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ConnectEvents();
  void OpenSound();
  void ReleaseAudio();
  void OpenSelectedStation();
  // Opens preset as the active station (the double-click, Enter and play again).
  void OpenStation(const TRadioPreset& preset);
  void OpenAddress(const std::string& url, const std::string& opening_text, bool may_reach_private = true);
  void ShowConnecting(bool connecting);
  // Writes the preset file where preset_path_ says (MakeFolderForSave first); throws
  // IniWriteError when it cannot. Nothing once the presets are gone.
  void SavePresets();
  // The stations or the settings changed: saved soon, and the status pass runs again.
  void PresetsEdited();
  // Starts the timed status pass when it rests; the rest rule counts afresh.
  void WakeStatusPass();
  // A message that holds status panel 1 a while (PanelNotice).
  void ShowNotice(const QString& text);
  void PublishNowPlaying(desktop::NowPlaying now);
  void RenameStation(uint64_t preset_id, const QString& text);

  PresetPathSource preset_path_;
  const engine::ReconnectLimits reconnect_;
  AnchorLayout anchors_{kDesignClientSize};
  TfrmMainUi ui_;
  StationTooltip* station_tooltip_ = nullptr;  // owned by this window
  RecordingControl* recording_ = nullptr;      // a child of this window: save this song, record

  std::unique_ptr<TPresets> presets_;
  VolumeControl* volume_ = nullptr;  // a child of this window
  std::optional<uint64_t> active_preset_id_;
  std::optional<uint64_t> last_played_id_;  // what play again opens, kept through a stop
  TKeys stream_keys_;
  // The player on its own engine, from start-up to FormClose; null when the sound output
  // could not be opened (no_output_ then says why).
  std::unique_ptr<engine::Player> player_;
  std::optional<engine::Failure> no_output_;
  MemoShown memo_shown_;
  QFont hint_fixed_font_;  // the fixed-width style of the list's hint
  desktop::NowPlaying now_playing_;
  std::unique_ptr<PanelNotice> notice_;    // messages that hold status panel 1 a while
  AutoSave* auto_save_ = nullptr;          // a child of this window
  StatusRest status_rest_;                 // when the timed status pass may stop
  HistoryLink* history_ = nullptr;         // a child of this window
  DirectoryService* directory_ = nullptr;  // a child of this window
  UndoDeleteBar* undo_delete_ = nullptr;   // a child of this window
  SameStreams same_streams_;
  bool closed_ = false;  // FormClose has run to its end
  // The last open that reached Playing: a failure of it came after the station had played.
  engine::OpenId played_open_ = 0;
  QPointer<QWidget> opened_from_;  // the window the last open was asked from, for its box
};

}  // namespace sonavire::app
