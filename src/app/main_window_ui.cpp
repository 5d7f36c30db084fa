/*
 * Creates the main window's controls, menu, actions and timers, and hands back plain pointers to
 * them. BuildMainWindow sets up the form, then lets one function per area fill the same TfrmMainUi
 * and register its rectangles with the shared AnchorLayout. Small helpers below give each object
 * its name, colours, font and screen reader text. Order matters: hints are set before the
 * descriptions that read them, and stacking, tab order and the first layout come last, when every
 * control exists.
 */
#include "app/main_window_ui.h"

#include <QAction>
#include <QFrame>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/anchors.h"
#include "app/fonts.h"
#include "app/hints.h"
#include "app/label.h"
#include "app/spectrum_box.h"
#include "app/station_list.h"
#include "app/status_bar.h"
#include "app/status_display.h"

namespace sonavire::app {
namespace {

// The colours of the design: "face" is the window's background, "gray" the shadow
// colour of 3D edges.
QColor FaceColour() { return QPalette().color(QPalette::Window); }
// A default-constructed QPalette is the application's palette, so both colours come from the
// desktop's theme. They are read while the window is being built and then stored in the widgets'
// own palettes.
QColor GrayColour() { return QPalette().color(QPalette::Dark); }

constexpr Anchors kAnchorTopRight{false, true, true, false};
// The flags stand for left, top, right and bottom, in that order. Here only the third is false, so
// the right edge is the one left free.
constexpr Anchors kAnchorLeftTopBottom{true, true, false, true};
constexpr Anchors kAnchorLeftRightBottom{true, false, true, true};
constexpr Anchors kAnchorRightBottom{false, false, true, true};

// Sizes are in pixels, not points, to match the fixed pixel rectangles the controls are placed in.
QFont Verdana(int pixels, bool bold, bool italic) {
  return PixelFont(QStringLiteral("Verdana"), FontKind::Sans, pixels, bold, italic);
}

// Works on a copy of the widget's palette, so the other roles stay as they are; setColor without a
// group changes the active, inactive and disabled colours alike.
void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette colours = widget.palette();
  colours.setColor(QPalette::WindowText, colour);
  widget.setPalette(colours);
}

// Leaves the Disabled group alone, so a disabled widget still shows the base colour its palette
// had for that state.
void SetBaseColour(QWidget& widget, const QColor& colour) {
  QPalette colours = widget.palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    colours.setColor(group, QPalette::Base, colour);
  widget.setPalette(colours);
}

// Returns the pointer with its own type, so a new expression can be wrapped in the call and
// assigned straight to a member of TfrmMainUi.
template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QLatin1String(name));
  return object;
}

// A label with caption, colour and font; placed at top_left, sized to its text when
// auto_size, otherwise to size.
TLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QColor& colour,
                  const QFont& font, bool auto_size) {
  // The caption goes in last, after the font, because callers read the size of an auto-sized label
  // as soon as it is returned. The position, and the size of a label that is not auto-sized, are
  // left to the caller.
  auto* label = Named(new TLabel(QString(), auto_size, parent), name);
  SetTextColour(*label, colour);
  label->setFont(font);
  label->SetCaption(caption);
  return label;
}

// What a screen reader says of widget: its name (an empty name keeps the one the widget
// gives itself, a label's or button's text) and its description.
void Describe(QWidget* widget, const QString& name, const QString& description) {
  if (!name.isEmpty()) widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
}

// Reads the hint back from the widget, so SetHint has to be called on it first.
void DescribeByHint(QWidget* widget, const QString& name) {
  Describe(widget, name, HintOf(widget).long_part);
}

// Children of the panel are placed once, relative to the panel's corner, and are not known to the
// AnchorLayout. An empty size, such as QSize(), leaves the child at the size it already has, which
// is what auto-sized labels need.
void PlaceInPanel(QWidget* child, const QPoint& top_left, const QSize& size) {
  child->move(top_left);
  if (!size.isEmpty()) child->resize(size);
}

void BuildInfoPanel(QWidget& form, TfrmMainUi& ui, AnchorLayout& anchors) {
  ui.pnlInfo = Named(new QFrame(&form), "pnlInfo");
  ui.pnlInfo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ui.pnlInfo->setLineWidth(1);
  // Without this a child widget does not paint its Window colour, and the black set below would
  // not show.
  ui.pnlInfo->setAutoFillBackground(true);
  QPalette black = ui.pnlInfo->palette();
  black.setColor(QPalette::Window, Qt::black);
  ui.pnlInfo->setPalette(black);
  anchors.Place(ui.pnlInfo, QRect(8, 16, 505, 113), kAnchorLeftTop);

  const QColor yellow(255, 255, 0);
  QWidget* panel = ui.pnlInfo;
  // The name and the genre share one line (PlaceNameAndGenre); they and the title are cut
  // short with "…" rather than run into each other or out of their lines.
  ui.lblStation = MakeLabel(panel, "lblStation", QStringLiteral("[STATION NAME]"), yellow,
                            Verdana(11, false, false), false);
  // The height comes from the font in use, since Verdana may be replaced by another font with
  // taller letters.
  PlaceInPanel(ui.lblStation, QPoint(8, 8), QSize(329, ui.lblStation->fontMetrics().height()));
  ui.lblStation->SetEliding(QStringLiteral("Name of the station that currectly plays..."));
  ui.lblStation->SetSpokenName(QStringLiteral("Station"));

  ui.lblGenre =
      MakeLabel(panel, "lblGenre", QStringLiteral("[STATION GENRE]"), yellow, Verdana(11, true, true), false);
  ui.lblGenre->SetEliding(QStringLiteral("This is the genre of the playing station..."));
  ui.lblGenre->SetSpokenName(QStringLiteral("Genre"));
  // Needs both labels with their fonts and captions set; the genre label gets no place of its own
  // before this call.
  PlaceNameAndGenre(ui);

  ui.lblPlaying = MakeLabel(panel, "lblPlaying", QStringLiteral("[NOW PLAYING]"), yellow,
                            Verdana(19, true, false), false);
  // The title ends at y = 40 + 23 = 63, just above the row at 64 that holds the time, volume and
  // processor load.
  PlaceInPanel(ui.lblPlaying, QPoint(8, 40), QSize(489, 23));
  ui.lblPlaying->SetEliding(QStringLiteral("The song you hear right now..."));
  ui.lblPlaying->SetSpokenName(QStringLiteral("Title"));

  ui.lblTime =
      MakeLabel(panel, "lblTime", QStringLiteral("[00:00:00]"), yellow, Verdana(11, true, false), true);
  PlaceInPanel(ui.lblTime, QPoint(8, 64), QSize());
  SetHint(ui.lblTime, QStringLiteral("The time you are already listening to this station..."));
  ui.lblTime->SetSpokenName(QStringLiteral("Listening time"));

  ui.lblCPUUsage =
      MakeLabel(panel, "lblCPUUsage", QStringLiteral("[CPU USAGE]"), yellow, Verdana(11, true, false), true);
  PlaceInPanel(ui.lblCPUUsage, QPoint(416, 64), QSize());
  SetHint(ui.lblCPUUsage, QStringLiteral("Does BASS swallow up my CPU? Nope! It doesn't :D..."));
  ui.lblCPUUsage->SetSpokenName(QStringLiteral("Processor load"));

  // Between the time and the processor load, shown for a moment after a volume change.
  ui.lblVolume = MakeLabel(panel, "lblVolume", QString(), yellow, Verdana(11, true, false), true);
  PlaceInPanel(ui.lblVolume, QPoint(200, 64), QSize());
  ui.lblVolume->SetSpokenName(QStringLiteral("Volume"));
  // An explicit hide keeps the label hidden when the window is shown; otherwise it would appear
  // along with its parent.
  ui.lblVolume->hide();

  // Docked to the bottom inside the panel's one-pixel bevel; the panel keeps its size.
  ui.pntbxSpectrum = Named(new SpectrumBox(panel), "pntbxSpectrum");
  // With the panel at 505 by 113, this box ends at 1 + 503 = 504 and 88 + 24 = 112, which leaves
  // one pixel for the bevel on each side. Change these numbers together with the panel's
  // rectangle.
  PlaceInPanel(ui.pntbxSpectrum, QPoint(1, 88), QSize(503, 24));
  SetHint(ui.pntbxSpectrum, QStringLiteral("A nice little spectrum to see what u hear :)..."));

  Describe(ui.pnlInfo, QStringLiteral("Now playing"),
           QStringLiteral("The station playing now: its name, genre and title, the listening "
                          "time and the processor load. Ctrl+Up and Ctrl+Down change the "
                          "volume, Ctrl+M mutes and unmutes."));
  DescribeByHint(ui.lblTime, QString());
  DescribeByHint(ui.lblCPUUsage, QString());
  Describe(ui.lblVolume, QString(), QStringLiteral("The volume, shown for a moment after a change"));
  DescribeByHint(ui.pntbxSpectrum, QStringLiteral("Spectrum"));
}

void BuildMemo(QWidget& form, TfrmMainUi& ui, AnchorLayout& anchors) {
  ui.mRawData = Named(new QPlainTextEdit(&form), "mRawData");
  ui.mRawData->setReadOnly(true);
  // Has to follow setReadOnly, which sets the interaction flags itself. Keyboard selection lets a
  // user without a mouse move through the text and copy it.
  ui.mRawData->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  ui.mRawData->setLineWrapMode(QPlainTextEdit::NoWrap);
  ui.mRawData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui.mRawData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui.mRawData->setFont(PixelFont(QStringLiteral("Courier New"), FontKind::Monospace, 11));
  SetBaseColour(*ui.mRawData, FaceColour());
  SetHint(ui.mRawData, QStringLiteral("Info about the station that's currectly playing..."));
  // The memo ends at 136 + 281 = 417, just above the add heading at 420. It grows with the
  // window's height while that heading keeps its distance from the top, so in a taller window the
  // two overlap.
  anchors.Place(ui.mRawData, QRect(8, 136, 505, 281), kAnchorLeftTopBottom);
  DescribeByHint(ui.mRawData, QStringLiteral("Station details"));
}

void BuildStationList(QWidget& form, TfrmMainUi& ui, AnchorLayout& anchors) {
  ui.lstvwStations = Named(new StationListView(&form), "lstvwStations");
  anchors.Place(ui.lstvwStations, QRect(520, 16, 194, 377), kAnchorAll);

  ui.pmnListView = Named(new QMenu(&form), "pmnListView");
  ui.mntmDeletePresets =
      Named(new QAction(QStringLiteral("Delete selected preset"), ui.pmnListView), "mntmDeletePresets");
  ui.mntmDeletePresets->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  // The shortcut works while the station list has the focus, and only then.
  ui.mntmDeletePresets->setShortcutContext(Qt::WidgetShortcut);
  ui.pmnListView->addAction(ui.mntmDeletePresets);
  // Membership in the menu is not enough for a WidgetShortcut: the key works only on a focused
  // widget that holds the action itself, so the list gets it as well.
  ui.lstvwStations->addAction(ui.mntmDeletePresets);
  ui.mntmRename = Named(new QAction(QStringLiteral("Rename"), ui.pmnListView), "mntmRename");
  ui.mntmRename->setShortcut(QKeySequence(Qt::Key_F2));
  ui.mntmRename->setShortcutContext(Qt::WidgetShortcut);
  ui.pmnListView->addAction(ui.mntmRename);
  ui.lstvwStations->addAction(ui.mntmRename);
  // The list then emits customContextMenuRequested instead of opening a menu by itself; the pop-up
  // appears only when that signal is handled.
  ui.lstvwStations->setContextMenuPolicy(Qt::CustomContextMenu);

  // Stop and play again work from anywhere in the window: their keys do not type text.
  ui.mntmStop = Named(new QAction(QStringLiteral("Stop"), ui.pmnListView), "mntmStop");
  ui.mntmStop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  ui.mntmStop->setShortcutContext(Qt::WindowShortcut);
  ui.mntmPlayAgain = Named(new QAction(QStringLiteral("Play again"), ui.pmnListView), "mntmPlayAgain");
  ui.mntmPlayAgain->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  ui.mntmPlayAgain->setShortcutContext(Qt::WindowShortcut);
  ui.pmnListView->addSeparator();
  ui.pmnListView->addAction(ui.mntmStop);
  ui.pmnListView->addAction(ui.mntmPlayAgain);
  ui.mntmFindStations =
      Named(new QAction(QStringLiteral("Find stations..."), ui.pmnListView), "mntmFindStations");
  ui.mntmFindStations->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  ui.mntmFindStations->setShortcutContext(Qt::WindowShortcut);
  ui.pmnListView->addSeparator();
  // New entries have to be added before the loop below, which reaches only the actions already in
  // the menu.
  ui.pmnListView->addAction(ui.mntmFindStations);
  // A window-wide shortcut needs the action on a widget of that window. The pop-up menu is a
  // window of its own, so the form holds the three window-wide actions too.
  form.addAction(ui.mntmFindStations);
  // The entries show their keys, in this pop-up menu too.
  for (QAction* entry : ui.pmnListView->actions()) entry->setShortcutVisibleInContextMenu(true);
  form.addAction(ui.mntmStop);
  form.addAction(ui.mntmPlayAgain);
  Describe(ui.lstvwStations, QStringLiteral("Presets"),
           QStringLiteral("The stored stations. Enter or a double-click plays the selected "
                          "one, Ctrl+Del deletes it; Ctrl+S stops and Ctrl+P plays the last "
                          "station again; Ctrl+F finds stations in the directory."));
}

void BuildAddRow(QWidget& form, TfrmMainUi& ui, AnchorLayout& anchors) {
  ui.edtNewStation = Named(new QLineEdit(QLatin1String(kExampleStationUrl), &form), "edtNewStation");
  SetHint(ui.edtNewStation, QStringLiteral("Enter a sonavire (shoutcast) station here and click add, then "
                                           "doubleclick it in the preset box to start listening!"));
  anchors.Place(ui.edtNewStation, QRect(8, 436, 671, 21), kAnchorLeftRightBottom);

  ui.btnAdd = Named(new QPushButton(QStringLiteral("&Add"), &form), "btnAdd");
  // In a dialog, Enter would press an auto-default button; with both settings off, Enter in the
  // edit box does not trigger Add that way.
  ui.btnAdd->setAutoDefault(false);
  ui.btnAdd->setDefault(false);
  SetHint(ui.btnAdd, QStringLiteral("Add the entered URL to the preset list (auto save)..."));
  // The edit box ends at 8 + 671 = 679, one pixel before this button. The box stretches with the
  // window's width and the button moves by the same amount, so the gap stays.
  anchors.Place(ui.btnAdd, QRect(680, 436, 33, 21), kAnchorRightBottom);
  // The Alt+A named here comes from the "&" in the button's caption; change the two together.
  Describe(ui.edtNewStation, QStringLiteral("New station URL"),
           HintOf(ui.edtNewStation).long_part + QLatin1String(" Alt+A adds it."));
  DescribeByHint(ui.btnAdd, QString());
}

}  // namespace

TfrmMainUi BuildMainWindow(QWidget& form, AnchorLayout& anchors) {
  TfrmMainUi ui;
  form.setWindowTitle(QLatin1String(kMainWindowCaption));
  // Children that are given no font of their own inherit this one.
  form.setFont(PixelFont(QStringLiteral("MS Sans Serif"), FontKind::Sans, 11));
  QPalette face = form.palette();
  face.setColor(QPalette::Window, FaceColour());
  form.setPalette(face);
  form.setAutoFillBackground(true);

  const QColor gray = GrayColour();
  const QFont heading = Verdana(11, true, true);
  ui.lblNowPlaying =
      MakeLabel(&form, "lblNowPlaying", QStringLiteral("[ Now playing ]"), gray, heading, true);
  // The label is auto-sized, so the rectangle uses the size it already has from its font and
  // caption, whichever font was found.
  anchors.Place(ui.lblNowPlaying, QRect(QPoint(8, 0), ui.lblNowPlaying->size()), kAnchorLeftTop);

  BuildInfoPanel(form, ui, anchors);
  BuildMemo(form, ui, anchors);

  ui.lblStations =
      MakeLabel(&form, "lblStations", QStringLiteral("[ Sonavire Presets ]"), gray, heading, true);
  anchors.Place(ui.lblStations, QRect(QPoint(520, 0), ui.lblStations->size()), kAnchorLeftTop);
  BuildStationList(form, ui, anchors);

  ui.lblAddPreset =
      MakeLabel(&form, "lblAddPreset", QStringLiteral("[ Add preset (for playing :) ]"), gray, heading, true);
  anchors.Place(ui.lblAddPreset, QRect(QPoint(8, 420), ui.lblAddPreset->size()), kAnchorLeftTop);
  BuildAddRow(form, ui, anchors);

  ui.lblDoneBy =
      MakeLabel(&form, "lblDoneBy", QLatin1String(kCreditText), gray, Verdana(13, true, false), false);
  // The label widens with the window, and right alignment keeps the text at its moving edge. That
  // edge, 538 + 175 = 713, lines up with the Add button's at 680 + 33.
  ui.lblDoneBy->setAlignment(Qt::AlignRight | Qt::AlignTop);
  anchors.Place(ui.lblDoneBy, QRect(538, 408, 175, 16), kAnchorLeftRightBottom);

  ui.stsbrMain = Named(new TStatusBar({kStatusPanel0DesignWidth, kStatusPanel1Width}, &form), "stsbrMain");
  Describe(ui.stsbrMain, QStringLiteral("Status"),
           QStringLiteral("The description of the control under the pointer, and what the "
                          "player is doing."));
  Describe(ui.lblNowPlaying, QString(), QStringLiteral("Heading of the station playing now"));
  Describe(ui.lblStations, QString(), QStringLiteral("Heading of the preset list"));
  Describe(ui.lblAddPreset, QString(), QStringLiteral("Heading of the box for a new station's URL"));
  Describe(ui.lblDoneBy, QString(), QStringLiteral("Who made this program"));

  // Labels are drawn on the window itself, behind every control that overlaps them at
  // whatever size the window has (the memo over the add heading in a taller window).
  for (TLabel* label : form.findChildren<TLabel*>(Qt::FindDirectChildrenOnly)) label->lower();

  ui.tmrStreamTags = Named(new QTimer(&form), "tmrStreamTags");
  ui.tmrStreamTags->setInterval(kStreamTagsInterval);
  ui.tmrSpectrum = Named(new QTimer(&form), "tmrSpectrum");
  ui.tmrSpectrum->setInterval(kSpectrumInterval);
  ui.aplctnvntsMain = Named(new TApplicationEvents(&form), "aplctnvntsMain");

  // Keyboard order: the edit box (which has the focus at start), the memo, the station
  // list, the Add button. Labels, the panel and the strip take no focus.
  QWidget::setTabOrder(ui.edtNewStation, ui.mRawData);
  // Keep these calls in this order: each puts its second widget directly behind its first, so the
  // chain has to be built from front to back.
  QWidget::setTabOrder(ui.mRawData, ui.lstvwStations);
  QWidget::setTabOrder(ui.lstvwStations, ui.btnAdd);
  ui.edtNewStation->setFocus();
  ui.edtNewStation->selectAll();  // typing replaces the example

  form.move(kDesignPosition);
  form.resize(kDesignClientSize);
  // Must come after every Place call. It is called directly because a window that is not yet shown
  // gets its resize event only when it is shown.
  anchors.Apply(kDesignClientSize);
  PlaceStatusBar(*ui.stsbrMain, kDesignClientSize);
  return ui;
}

// The bar is not among the anchored controls, so this has to be called again whenever the client
// size changes. At the design size the bar's top is at 481 - 19 = 462, five pixels below the add
// row, which ends at 457.
void PlaceStatusBar(TStatusBar& status_bar, const QSize& client_size) {
  status_bar.setGeometry(DockedBottomRect(kStatusBarHeight, client_size));
}

}  // namespace sonavire::app
