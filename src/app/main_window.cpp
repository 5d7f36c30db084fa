#include "app/main_window.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include "app/error_boxes.h"
#include "app/fonts.h"
#include "app/preset_path.h"
#include "app/shown_text.h"
#include "app/station_list.h"
#include "app/station_tooltip.h"
#include "app/status_bar.h"
#include "stream/UnitBASS_Errors.h"

namespace sonavire::app {
namespace {

constexpr int kDefaultDevice = -1;
constexpr uint32_t kOutputFrequency = 44100;

}  // namespace

TfrmMain::TPresetPathSource TfrmMain::DefaultPresetPathSource() {
  return [] { return DefaultPresetFilePath(); };
}

TfrmMain::TfrmMain(TPresetPathSource preset_path, QWidget* parent)
    : QWidget(parent), preset_path_(std::move(preset_path)) {
  setObjectName(QStringLiteral("frmMain"));
  ui_ = BuildMainWindow(*this, anchors_);
  auto* hint_window = new THintWindow(this);  // a tooltip window owned by this one
  hint_window->setObjectName(QStringLiteral("hintWindow"));
  hint_window->setFont(font());
  station_tooltip_ = new TStationTooltip(
      ui_.lstvwStations, ui_.lstvwStations->viewport(), hint_window,
      [this](QString& hint_str, THintInfo& hint_info) {
        return ui_.aplctnvntsMain->RaiseShowHint(hint_str, hint_info);
      },
      this);
  ConnectEvents();
  FormResize();
  ui_.tmrStreamTags->start();
  ui_.tmrSpectrum->start();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  if (audio_open_) ReleaseAudio();
}

void TfrmMain::ConnectEvents() {
  connect(ui_.btnAdd, &QPushButton::clicked, this, &TfrmMain::btnAddClick);
  connect(ui_.mntmDeletePresets, &QAction::triggered, this, &TfrmMain::mntmDeletePresetsClick);
  connect(ui_.lstvwStations, &TStationListView::customContextMenuRequested, this,
          [this](const QPoint& position) {
            ui_.pmnListView->popup(ui_.lstvwStations->viewport()->mapToGlobal(position));
          });
  connect(ui_.lstvwStations, &TStationListView::dblClicked, this,
          &TfrmMain::lstvwStationsDblClick);
  connect(ui_.lstvwStations, &TStationListView::mouseMoved, this,
          &TfrmMain::lstvwStationsMouseMove);
  connect(ui_.tmrStreamTags, &QTimer::timeout, this,
          [this] { tmrStreamTagsTimer(ui_.tmrStreamTags); });
  connect(ui_.tmrSpectrum, &QTimer::timeout, this, &TfrmMain::tmrSpectrumTimer);
  connect(ui_.aplctnvntsMain, &TApplicationEvents::hint, this, &TfrmMain::aplctnvntsMainHint);
  connect(ui_.aplctnvntsMain, &TApplicationEvents::showHint, this,
          &TfrmMain::aplctnvntsMainShowHint, Qt::DirectConnection);
}

TRadioPreset* TfrmMain::ActivePreset() const {
  if (!presets_ || !active_preset_id_) return nullptr;
  return presets_->FindById(*active_preset_id_);
}

void TfrmMain::SetActivePreset(const TRadioPreset* preset) {
  active_preset_id_ = preset ? std::optional<uint64_t>(preset->Id()) : std::nullopt;
}

THintWindow* TfrmMain::HintWindow() const { return station_tooltip_->Window(); }

void TfrmMain::FormCreate() {
  if (!BASS_Init(kDefaultDevice, kOutputFrequency, 0, this)) {
    ShowErrorBox(this, QString::fromStdString(ErrorText(BASS_ErrorGetCode())));
  } else {
    audio_open_ = true;
  }
  BASS_Start();
  tmrStreamTagsTimer(ui_.tmrStreamTags);
  RunGuarded([this] {
    presets_ = std::make_unique<TPresets>();
    presets_->LoadFromFile(FileSystemPath(preset_path_()));
    FillListView(*presets_, *ui_.lstvwStations);
  });
}

void TfrmMain::FormClose(QCloseEvent* event) {
  if (!presets_) {  // closed before; nothing is left to save
    event->accept();
    return;
  }
  const bool saved = RunGuarded([this] {
    presets_->SaveToFile(FileSystemPath(preset_path_()));
  });
  if (!saved) {
    event->ignore();  // a later close tries the save again
    return;
  }
  // No handler may reach the presets from here on.
  ui_.tmrStreamTags->stop();
  ui_.tmrSpectrum->stop();
  HintWindow()->HideNow();
  active_preset_id_.reset();
  presets_.reset();
  ReleaseAudio();
  event->accept();
}

void TfrmMain::ReleaseAudio() {
  // BASS_Free stops every stream at once and joins the engine's threads.
  BASS_Free();
  audio_open_ = false;
  stream_handle_ = 0;
}

void TfrmMain::FormResize() {
  ui_.stsbrMain->SetPanelWidth(0, ui_.stsbrMain->width() - kStatusPanel1Width);
}

void TfrmMain::aplctnvntsMainHint() {
  ui_.stsbrMain->SetPanelText(0, ui_.aplctnvntsMain->Hint());
}

void TfrmMain::aplctnvntsMainShowHint(QString& HintStr, bool& CanShow, THintInfo& HintInfo) {
  Q_UNUSED(CanShow)
  const bool fixed_width = ApplyHintStyle(HintStr, HintInfo);
  HintWindow()->setFont(fixed_width
                            ? PointFont(QStringLiteral("Courier New"), TFontKind::Monospace, 8)
                            : font());
}

void TfrmMain::btnAddClick() {
  RunGuarded([this] {
    if (!presets_) return;
    const std::string url = StoredText(ui_.edtNewStation->text());
    if (presets_->Add(url) == nullptr) SelectRowOfUrl(*presets_, *ui_.lstvwStations, url);
    FillListView(*presets_, *ui_.lstvwStations);
  });
}

void TfrmMain::mntmDeletePresetsClick() {
  RunGuarded([this] {
    if (!presets_) return;
    const TRadioPreset* preset = SelectedPreset(*presets_, *ui_.lstvwStations);
    if (preset == nullptr) return;
    // The stream plays on, but nothing may reach the removed preset through it.
    if (active_preset_id_ == preset->Id()) active_preset_id_.reset();
    presets_->Remove(preset);
    FillListView(*presets_, *ui_.lstvwStations);
  });
}

void TfrmMain::lstvwStationsDblClick() {
  // Seam for opening a station: with the preset of the first selected row
  // (SelectedPreset), make it the active preset (SetActivePreset) and hand it to
  // OpenStation (stream/open_station.h) with stream_handle_ and hooks for status panel 1,
  // event processing and the "Error" box (ShowErrorBox). Nothing happens here until then.
}

void TfrmMain::lstvwStationsMouseMove(Qt::KeyboardModifiers Shift, const QPoint& position) {
  Q_UNUSED(Shift)
  const int row = ui_.lstvwStations->RowAt(position);
  const TRadioPreset* preset =
      presets_ && row >= 0 ? PresetOfRow(*presets_, *ui_.lstvwStations, row) : nullptr;
  // The list's hint has only a short part, so panel 0 is blank over the list.
  SetHint(ui_.lstvwStations, THint{StationHintText(preset), QString()});
  ui_.aplctnvntsMain->RefreshHint();
}

void TfrmMain::tmrStreamTagsTimer(QTimer* Sender) {
  // Seam for the status pass (stream/status_pass.h): Sender off, ReadStatus into
  // stream_keys_, the memo, the info labels (TLabel::SetCaption) and lblCPUUsage, Sender on
  // again, then learning into ActivePreset() with FillListView on a change, and status
  // panel 1. Until then there is no stream to report on.
  Q_UNUSED(Sender)
}

void TfrmMain::tmrSpectrumTimer() {
  // Seam for the spectrum pass (stream/spectrum_pass.h): SpectrumHeightsFor(stream_handle_,
  // width, height) drawn with ui_.pntbxSpectrum->DrawColumns. Until then the strip stays
  // black.
}

void TfrmMain::closeEvent(QCloseEvent* event) { FormClose(event); }

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  anchors_.Apply(event->size());
  PlaceStatusBar(*ui_.stsbrMain, event->size());
  FormResize();
}

}  // namespace sonavire::app
