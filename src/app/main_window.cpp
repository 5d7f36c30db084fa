#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <exception>
#include <vector>

#include "app/auto_save.h"
#include "app/compose_now_playing.h"
#include "app/cursor_blink.h"
#include "app/directory_service.h"
#include "app/engine_events.h"
#include "app/error_boxes.h"
#include "app/fonts.h"
#include "app/history_link.h"
#include "app/label.h"
#include "app/open_links.h"
#include "app/preset_path.h"
#include "app/recording_control.h"
#include "app/rename.h"
#include "app/shown_text.h"
#include "app/spectrum_box.h"
#include "app/station_list.h"
#include "app/station_tooltip.h"
#include "app/status_bar.h"
#include "app/undo_bar.h"
#include "presenter/error_texts.h"
#include "presenter/learning.h"
#include "presenter/open_station.h"
#include "presenter/spectrum_pass.h"
#include "presenter/status_pass.h"

namespace sonavire::app {
namespace {

constexpr int kOutputFrequency = 44100;
constexpr int kActivityPanel = 1;

}  // namespace

TfrmMain::PresetPathSource TfrmMain::DefaultPresetPathSource() {
  return [] { return DefaultPresetPlace(); };
}

TfrmMain::TfrmMain(PresetPathSource preset_path, QWidget* parent, engine::ReconnectLimits reconnect)
    : QWidget(parent), preset_path_(std::move(preset_path)), reconnect_(reconnect) {
  setObjectName(QStringLiteral("frmMain"));
  ui_ = BuildMainWindow(*this, anchors_);
  // Found once: the list's hint renews every 200 ms while the pointer rests on a row, and
  // finding an installed family asks the font database each time.
  hint_fixed_font_ = PointFont(QStringLiteral("Courier New"), FontKind::Monospace, 8);
  auto* hint_window = new TooltipWindow(this);  // a tooltip window owned by this one
  hint_window->setObjectName(QStringLiteral("hintWindow"));
  hint_window->setFont(font());
  station_tooltip_ = new StationTooltip(
      ui_.lstvwStations, ui_.lstvwStations->viewport(), hint_window,
      [this](QString& hint_str, HintTiming& hint_info) {
        return ui_.aplctnvntsMain->RaiseShowHint(hint_str, hint_info);
      },
      [this](const QPoint& position) { lstvwStationsMouseMove(Qt::NoModifier, position); }, this);
  // A label cut short shows its whole text in the same hint window, as it stands.
  for (TLabel* label : {ui_.lblStation, ui_.lblGenre, ui_.lblPlaying})
    new StationTooltip(
        label, label, hint_window,
        [this](QString&, HintTiming&) {
          HintWindow()->setFont(font());
          return true;
        },
        nullptr, this);
  new CursorBlinkRest(this);  // a child of this window
  directory_ = new DirectoryService(*this);
  undo_delete_ = new UndoDeleteBar(*ui_.stsbrMain, *this, [this] { UndoDeleteClick(); });
  volume_ = new VolumeControl(*this, *ui_.pnlInfo, *ui_.lblVolume, [this](int32_t level, bool muted) {
    if (player_) {
      player_->SetVolume(level / 100.0);
      player_->SetMuted(muted);
    }
    if (presets_ && (presets_->Settings.Volume != level || presets_->Settings.Muted != muted)) {
      presets_->Settings.Volume = level;
      presets_->Settings.Muted = muted;
      auto_save_->Changed();
    }
    desktop::NowPlaying now = now_playing_;
    now.volume_level = level;
    now.muted = muted;
    PublishNowPlaying(now);
  });
  ConnectEvents();
  notice_ = std::make_unique<PanelNotice>(*ui_.stsbrMain, kActivityPanel);
  auto_save_ =
      new AutoSave([this] { SavePresets(); }, [this](const QString& text) { ShowNotice(text); }, this);
  history_ = new HistoryLink(*this, *ui_.pmnListView, [this](const QString& text) { ShowNotice(text); });
  recording_ = new RecordingControl(
      *this, *ui_.pmnListView,
      {[this] { return player_.get(); },
       [this] { return ActivePreset() ? ActivePreset()->DisplayName() : Snapshot().url; },
       [this] { return presets_ && presets_->Settings.RecordPartial; },
       [this](const QString& text) { ShowNotice(text); }});
  FormResize();
  ui_.tmrStreamTags->start();
  ui_.tmrSpectrum->start();
  FormCreate();
}

TfrmMain::~TfrmMain() { ReleaseAudio(); }

void TfrmMain::ConnectEvents() {
  connect(ui_.btnAdd, &QPushButton::clicked, this, &TfrmMain::btnAddClick);
  connect(ui_.edtNewStation, &QLineEdit::returnPressed, this,
          &TfrmMain::btnAddClick);  // Enter adds, as Add does
  connect(ui_.mntmDeletePresets, &QAction::triggered, this, &TfrmMain::mntmDeletePresetsClick);
  connect(ui_.mntmRename, &QAction::triggered, this, &TfrmMain::mntmRenameClick);
  connect(ui_.lstvwStations, &StationListView::captionEdited, this, &TfrmMain::RenameStation);
  connect(ui_.mntmStop, &QAction::triggered, this, &TfrmMain::mntmStopClick);
  connect(ui_.mntmPlayAgain, &QAction::triggered, this, &TfrmMain::mntmPlayAgainClick);
  connect(ui_.mntmFindStations, &QAction::triggered, this, &TfrmMain::mntmFindStationsClick);
  connect(ui_.lstvwStations, &StationListView::enterPressed, this, &TfrmMain::lstvwStationsDblClick);
  connect(ui_.lstvwStations, &StationListView::customContextMenuRequested, this,
          [this](const QPoint& position) {
            ui_.pmnListView->popup(ui_.lstvwStations->viewport()->mapToGlobal(position));
          });
  connect(ui_.lstvwStations, &StationListView::dblClicked, this, &TfrmMain::lstvwStationsDblClick);
  connect(ui_.lstvwStations, &StationListView::mouseMoved, this, &TfrmMain::lstvwStationsMouseMove);
  connect(ui_.tmrStreamTags, &QTimer::timeout, this, [this] { tmrStreamTagsTimer(ui_.tmrStreamTags); });
  connect(ui_.tmrSpectrum, &QTimer::timeout, this, &TfrmMain::tmrSpectrumTimer);
  connect(ui_.aplctnvntsMain, &TApplicationEvents::hint, this, &TfrmMain::aplctnvntsMainHint);
  connect(ui_.aplctnvntsMain, &TApplicationEvents::showHint, this, &TfrmMain::aplctnvntsMainShowHint,
          Qt::DirectConnection);
}

TRadioPreset* TfrmMain::ActivePreset() const {
  if (!presets_ || !active_preset_id_) return nullptr;
  return presets_->FindById(*active_preset_id_);
}

void TfrmMain::SetActivePreset(const TRadioPreset* preset) {
  active_preset_id_ = preset ? std::optional<uint64_t>(preset->Id()) : std::nullopt;
}

TooltipWindow* TfrmMain::HintWindow() const { return station_tooltip_->Window(); }

engine::PlayerSnapshot TfrmMain::Snapshot() const {
  return player_ ? player_->Snapshot() : engine::PlayerSnapshot{};
}

void TfrmMain::OpenSound() {
  try {
    player_ = std::make_unique<engine::Player>(
        kOutputFrequency, QueuedOn(this), [this](const engine::PlayerEvent& event) { OnPlayerEvent(event); },
        engine::StreamLimits{}, reconnect_);
    // A new title shows as its song begins to sound, not at the next status pass.
    player_->set_metadata_handler([this](const engine::MetadataEvent&) { tmrStreamTagsTimer(nullptr); });
  } catch (...) {
    no_output_ = engine::CurrentFailure();
    player_.reset();
  }
}

void TfrmMain::FormCreate() {
  OpenSound();
  if (no_output_) ShowErrorBox(this, QString::fromStdString(ErrorText(Code(no_output_->code))));
  tmrStreamTagsTimer(ui_.tmrStreamTags);
  RunGuarded([this] {
    presets_ = std::make_unique<TPresets>();
    const PresetPlace place = preset_path_();
    CopyAtFirstStart(place);  // without the copy, start-up goes on as with no file
    presets_->LoadFromFile(FileSystemPath(place.path));
    same_streams_.PresetsLoaded(*presets_);
    FillListView(*presets_, *ui_.lstvwStations);
    volume_->Set(presets_->Settings.Volume, presets_->Settings.Muted);
  });
}

void TfrmMain::FormClose(QCloseEvent* event) {
  if (!presets_) {  // closed before; nothing is left to save
    event->accept();
    return;
  }
  const bool saved = RunGuarded([this] { SavePresets(); });
  if (!saved) {
    event->ignore();  // a later close tries the save again
    return;
  }
  auto_save_->Saved();
  // No handler may reach the presets from here on.
  ui_.tmrStreamTags->stop();
  ui_.tmrSpectrum->stop();
  HintWindow()->HideNow();
  directory_->CloseFindWindow();
  undo_delete_->Offer().Withdraw();
  active_preset_id_.reset();
  presets_.reset();
  ReleaseAudio();
  recording_->Finish();  // the streams are closed: the files being written end there
  closed_ = true;
  PublishNowPlaying(desktop::NowPlaying{});  // the desktop hears that nothing plays any more
  history_->Close();
  event->accept();
}

void TfrmMain::SavePresets() {
  if (!presets_) return;  // closed: saved already
  const PresetPlace place = preset_path_();
  MakeFolderForSave(place);  // a folder that cannot be made fails the save, which says so
  presets_->SaveToFile(FileSystemPath(place.path));
}

void TfrmMain::PresetsEdited() {
  auto_save_->Changed();
  // What the desktop is told (whether there is a station to play) follows the list.
  WakeStatusPass();
}

void TfrmMain::WakeStatusPass() {
  if (closed_) return;
  status_rest_.Wake();
  if (!ui_.tmrStreamTags->isActive()) ui_.tmrStreamTags->start();
}

void TfrmMain::ShowNotice(const QString& text) {
  notice_->Show(text);
  WakeStatusPass();  // the pass gives the panel back once the notice has had its time
}

void TfrmMain::ReleaseAudio() {
  // The player cancels a connect under way and joins its threads; then the device goes.
  player_.reset();
  ShowConnecting(false);
}

void TfrmMain::ShowConnecting(bool connecting) {
  if (connecting)
    setCursor(Qt::BusyCursor);  // busy, but still taking clicks and keys
  else
    unsetCursor();
}

void TfrmMain::FormResize() { ui_.stsbrMain->SetPanelWidth(0, ui_.stsbrMain->width() - kStatusPanel1Width); }

void TfrmMain::aplctnvntsMainHint() { ui_.stsbrMain->SetPanelText(0, ui_.aplctnvntsMain->Hint()); }

void TfrmMain::aplctnvntsMainShowHint(QString& HintStr, bool& CanShow, HintTiming& HintInfo) {
  Q_UNUSED(CanShow)
  const bool fixed_width = ApplyHintStyle(HintStr, HintInfo);
  HintWindow()->setFont(fixed_width ? hint_fixed_font_ : font());
}

void TfrmMain::btnAddClick() {
  RunGuarded([this] {
    if (!presets_) return;
    const std::string url = StoredText(ui_.edtNewStation->text());
    const bool added = presets_->Add(url) != nullptr;
    if (!added) SelectRowOfUrl(*presets_, *ui_.lstvwStations, url);
    FillListView(*presets_, *ui_.lstvwStations);
    if (added) PresetsEdited();
  });
}

void TfrmMain::mntmDeletePresetsClick() {
  RunGuarded([this] {
    if (!presets_) return;
    const TRadioPreset* preset = SelectedPreset(*presets_, *ui_.lstvwStations);
    if (preset == nullptr) return;
    // The stream plays on, but nothing may reach the removed preset through it.
    const bool was_active = active_preset_id_ == preset->Id();
    if (was_active) active_preset_id_.reset();
    undo_delete_->Offer().Offer(*preset, was_active);
    presets_->Remove(preset);
    PresetsEdited();
    FillListView(*presets_, *ui_.lstvwStations);
    station_tooltip_->Renew();  // a hint over the deleted row tells of the one there now
  });
}

void TfrmMain::UndoDeleteClick() {
  RunGuarded([this] {
    const std::optional<DeleteUndo::Deleted> deleted = undo_delete_->Offer().Take();
    if (!presets_ || !deleted) return;
    const RestoredPreset back = RestoreDeleted(*presets_, *deleted, !active_preset_id_, Snapshot());
    if (back.preset == nullptr) {
      ShowNotice(QStringLiteral("\u201C%1\u201D is in the list again.")
                     .arg(ShownText(deleted->preset.DisplayName())));
      return;
    }
    if (back.active_again) SetActivePreset(back.preset);
    PresetsEdited();
    FillListView(*presets_, *ui_.lstvwStations);
    SelectOnlyRowOf(*ui_.lstvwStations, back.preset->Id());
    station_tooltip_->Renew();
  });
}

void TfrmMain::mntmRenameClick() {
  if (!presets_) return;
  if (const TRadioPreset* preset = SelectedPreset(*presets_, *ui_.lstvwStations))
    ui_.lstvwStations->EditCaption(preset->Id());
}

void TfrmMain::RenameStation(uint64_t preset_id, const QString& text) {
  RunGuarded([&] {
    TRadioPreset* preset = presets_ ? presets_->FindById(preset_id) : nullptr;
    if (preset == nullptr || !RenamePreset(*preset, StoredText(text))) return;
    PresetsEdited();
    FillListView(*presets_, *ui_.lstvwStations);
  });
}

void TfrmMain::lstvwStationsDblClick() {
  if (!presets_) return;
  RunGuarded([this] { OpenSelectedStation(); });
}

void TfrmMain::OpenSelectedStation() {
  const TRadioPreset* preset = SelectedPreset(*presets_, *ui_.lstvwStations);
  if (preset != nullptr) OpenStation(*preset);
}

void TfrmMain::mntmStopClick() {
  if (!player_ || !presets_) return;
  RunGuarded([this] {
    player_->Close();
    active_preset_id_.reset();
    ShowConnecting(false);
    // The labels, the memo and the strip go idle right away, as after a failure.
    tmrStreamTagsTimer(nullptr);
    tmrSpectrumTimer();
  });
}

void TfrmMain::mntmPlayAgainClick() {
  if (!presets_ || !last_played_id_) return;
  RunGuarded([this] {
    if (const TRadioPreset* preset = presets_->FindById(*last_played_id_)) OpenStation(*preset);
  });
}

void TfrmMain::PlayStation() {
  if (!presets_) return;
  RunGuarded([this] {
    const TRadioPreset* preset = last_played_id_ ? presets_->FindById(*last_played_id_) : nullptr;
    if (preset == nullptr) preset = SelectedPreset(*presets_, *ui_.lstvwStations);
    if (preset == nullptr) preset = PresetOfRow(*presets_, *ui_.lstvwStations, 0);
    if (preset != nullptr) OpenStation(*preset);
  });
}

void TfrmMain::PlayAdjacentStation(int step) {
  if (!presets_) return;
  RunGuarded([this, step] {
    std::optional<uint64_t> from = active_preset_id_ ? active_preset_id_ : last_played_id_;
    const std::optional<uint64_t> id = AdjacentPresetId(*ui_.lstvwStations, from, step);
    if (const TRadioPreset* preset = id ? presets_->FindById(*id) : nullptr) {
      SelectOnlyRowOf(*ui_.lstvwStations, preset->Id());
      OpenStation(*preset);
    }
  });
}

void TfrmMain::SetVolumeLevel(int level) { volume_->SetLevel(level); }

void TfrmMain::OpenLinks(const QStringList& links) {
  if (!presets_) return;
  RunGuarded([this, &links] {
    const LinkStations stations = StationsOfLinks(links, *presets_);
    if (!stations.added.empty()) {
      FillListView(*presets_, *ui_.lstvwStations);
      PresetsEdited();
    }
    for (const std::string& message : stations.errors) OpenErrorBox(this, QString::fromStdString(message));
    if (const TRadioPreset* preset = stations.to_play ? presets_->FindById(*stations.to_play) : nullptr) {
      SelectOnlyRowOf(*ui_.lstvwStations, preset->Id());
      OpenStation(*preset);
    }
  });
}

void TfrmMain::Raise() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmMain::mntmFindStationsClick() { directory_->ShowFindWindow(); }

void TfrmMain::PlayUrl(const std::string& url, const std::string& name, bool may_reach_private) {
  if (!presets_) return;
  RunGuarded([&] {
    active_preset_id_.reset();
    TRadioPreset shown(url);
    shown.Name = name;
    OpenAddress(url, OpeningText(shown), may_reach_private);
  });
}

void TfrmMain::PresetsChanged(std::optional<uint64_t> select) {
  if (!presets_) return;
  PresetsEdited();
  RunGuarded([&] {
    FillListView(*presets_, *ui_.lstvwStations);
    if (select) SelectOnlyRowOf(*ui_.lstvwStations, *select);
  });
}

void TfrmMain::OpenStation(const TRadioPreset& station) {
  SetActivePreset(&station);
  last_played_id_ = station.Id();
  emit presetOpened(station.Id());
  OpenAddress(station.URL, OpeningText(station));
}

void TfrmMain::OpenAddress(const std::string& url, const std::string& opening_text, bool may_reach_private) {
  WakeStatusPass();
  opened_from_ = QApplication::activeWindow();
  ui_.stsbrMain->SetPanelText(kActivityPanel, QString::fromStdString(opening_text));
  if (!player_) {
    const engine::Failure failure = no_output_.value_or(engine::Failure{engine::ErrorCode::NotInit, {}});
    OpenErrorBox(
        ErrorBoxParent(*this, opened_from_),
        QString::fromStdString(OpenFailureText(engine::Failure{engine::ErrorCode::NotInit, failure.detail})));
    return;
  }
  engine::OpenOptions options;
  options.may_reach_private = may_reach_private;
  player_->Open(url, options);
  ShowConnecting(true);
  // Painted now: its outcome comes as an event, and a refused connection's can be first
  // in the queue, before the paint the text asked for.
  ui_.stsbrMain->repaint();
  // The old stream has stopped: the labels go idle and the strip black right away.
  tmrStreamTagsTimer(nullptr);
  tmrSpectrumTimer();
}

void TfrmMain::OnPlayerEvent(const engine::PlayerEvent& event) {
  if (closed_ || event.state == engine::PlayerState::Connecting) return;  // shown already
  emit playerEvent(event);
  if (event.state != engine::PlayerState::Ended) ShowConnecting(false);
  if (event.state == engine::PlayerState::Playing) played_open_ = event.open;
  // Playing or connecting again: the status pass runs (it may have rested after a stop).
  if (event.state == engine::PlayerState::Playing || event.state == engine::PlayerState::Reconnecting)
    WakeStatusPass();
  if (event.state == engine::PlayerState::Playing && presets_)
    RunGuarded([this] {
      if (const std::optional<QString> same = same_streams_.Notice(*presets_, ActivePreset(), Snapshot()))
        ShowNotice(*same);
    });
  tmrStreamTagsTimer(nullptr);
  tmrSpectrumTimer();
  if (event.state == engine::PlayerState::Failed) {
    const engine::Failure failure = event.failure.value_or(engine::Failure{});
    // Over the window the listener is in (Find stations, say), not the main window raised.
    const FailedWhen when = event.open == played_open_ ? FailedWhen::AfterPlaying : FailedWhen::Opening;
    OpenErrorBox(ErrorBoxParent(*this, opened_from_), QString::fromStdString(OpenFailureText(failure, when)));
  }
}

void TfrmMain::lstvwStationsMouseMove(Qt::KeyboardModifiers Shift, const QPoint& position) {
  Q_UNUSED(Shift)
  const int row = ui_.lstvwStations->RowAt(position);
  const TRadioPreset* preset =
      presets_ && row >= 0 ? PresetOfRow(*presets_, *ui_.lstvwStations, row) : nullptr;
  // The list's hint has only a short part, so panel 0 is blank over the list.
  SetHint(ui_.lstvwStations, HintParts{StationHintText(preset), QString()});
  ui_.aplctnvntsMain->RefreshHint();
}

void TfrmMain::tmrStreamTagsTimer(QTimer* Sender) {
  if (closed_) return;
  if (Sender != nullptr) Sender->stop();
  StatusView view;
  engine::PlayerSnapshot snapshot;
  std::exception_ptr error;
  try {
    snapshot = Snapshot();
    view = ReadStatus(snapshot, stream_keys_);
    ShowStatusView(ui_, view, memo_shown_);
  } catch (...) {
    error = std::current_exception();
  }
  // While nothing plays, connects or reconnects the timed pass rests once what it shows
  // has settled (a notice that holds the panel is given it back first); asking for a
  // station wakes it.
  if (Sender != nullptr && (error || !status_rest_.Pass(snapshot) || notice_->Holding())) Sender->start();
  if (error) {
    ShowApplicationError(ExceptionMessage(error));
    return;
  }

  // A station plays, and the spectrum pass rests: wake it.
  if (view.active && !ui_.tmrSpectrum->isActive()) tmrSpectrumTimer();
  RunGuarded([this, &view, &snapshot] {
    // One answer of the engine for the whole pass: what is learned is what is shown.
    TRadioPreset* preset = view.active ? ActivePreset() : nullptr;
    if (preset != nullptr && LearnFromStream(*preset, view.station_raw, view.genre_raw, stream_keys_)) {
      auto_save_->Changed();
      FillListView(*presets_, *ui_.lstvwStations);
    }
    const TRadioPreset* active = ActivePreset();
    if (const std::optional<std::string> text =
            ActivityPanelText(snapshot, view, active ? active->DisplayName() : snapshot.url))
      notice_->SetPassText(QString::fromStdString(*text));
    if (presets_)
      PublishNowPlaying(ComposeNowPlaying(snapshot, view, active, presets_->Settings, presets_->Count() > 0));
  });
}

void TfrmMain::PublishNowPlaying(desktop::NowPlaying now) {
  if (now == now_playing_) return;
  now_playing_ = std::move(now);
  emit nowPlayingChanged();
}

void TfrmMain::tmrSpectrumTimer() {
  if (closed_) return;
  SpectrumBox& strip = *ui_.pntbxSpectrum;
  try {
    // One snapshot for the pass, of the spectrum alone (it runs 20 times a second): the
    // bars and their colour agree.
    const engine::SpectrumSnapshot snapshot =
        player_ ? player_->SnapshotSpectrum() : engine::SpectrumSnapshot{};
    const std::vector<int> heights = SpectrumHeightsFor(snapshot, strip.width(), strip.PictureRows());
    strip.DrawColumns(heights, snapshot.active ? SpectrumBarColour() : QColor(Qt::black));
    // While nothing plays the strip stays black: the pass rests until a station plays
    // (OnPlayerEvent and the status pass wake it).
    if (!snapshot.active)
      ui_.tmrSpectrum->stop();
    else if (!ui_.tmrSpectrum->isActive())
      ui_.tmrSpectrum->start();
  } catch (const std::exception&) {
    // The pass ends; the strip keeps what it shows.
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) { FormClose(event); }

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  anchors_.Apply(event->size());
  PlaceStatusBar(*ui_.stsbrMain, event->size());
  FormResize();
}

}  // namespace sonavire::app
