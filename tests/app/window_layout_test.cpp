// The window as designed: its 21 components under their names, where they sit at the
// design size and after resizing, their captions, fonts, colours, hints and keyboard
// order; and a screenshot of it in the build tree.

#include <QAction>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/anchors.h"
#include "app/fonts.h"
#include "app/hints.h"
#include "app/label.h"
#include "app/spectrum_box.h"
#include "app/station_list.h"
#include "app/status_bar.h"
#include "app/status_display.h"
#include "gui_support.h"

using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// A component of the window: how it is placed at the design size and how it follows a
// resize of the window by (dw, dh).
struct Placement {
  // Looked up as the Qt object name, and also the message QVERIFY2 prints when no such widget is
  // found.
  const char* name;
  const char* parent;
  // In the coordinates of the widget's parent, as geometry() reports them: pntbxSpectrum at (1,
  // 88) in pnlInfo at (8, 16) starts at (9, 104) in the window.
  QRect design;  // a width or height of 0: sized to its text
  int moves_x;   // how many of dw the left edge follows (0 or 1)
  int grows_w;   // how many of dw the width follows
  // A top or left edge that moves and a size that grows are independent. At dh = 119, mRawData
  // keeps its top of 136 and becomes 281 + 119 = 400 high, while btnAdd keeps its height of 21 and
  // its top goes from 436 to 555.
  int moves_y;
  int grows_h;
  // Placed by the status pass: its right edge 4 pixels inside the panel, whatever its
  // design left.
  bool right_aligned = false;
  // On the line the station name and the genre share: one line high, placed by
  // PlaceNameAndGenre.
  bool shares_line = false;
};

// Rows that leave out the last two flags get false for both. At dw = 181, edtNewStation ends at 8
// + 671 + 181 = 860 and btnAdd starts at 680 + 181 = 861, so the one pixel between them survives a
// resize.
const Placement kPlacements[] = {
    {"lblNowPlaying", "frmMain", QRect(8, 0, 0, 0), 0, 0, 0, 0},
    {"pnlInfo", "frmMain", QRect(8, 16, 505, 113), 0, 0, 0, 0},
    {"lblStation", "pnlInfo", QRect(8, 8, 0, 0), 0, 0, 0, 0, false, true},
    {"lblGenre", "pnlInfo", QRect(392, 8, 0, 0), 0, 0, 0, 0, true, true},
    {"lblPlaying", "pnlInfo", QRect(8, 40, 489, 23), 0, 0, 0, 0},
    {"lblTime", "pnlInfo", QRect(8, 64, 0, 0), 0, 0, 0, 0},
    {"lblCPUUsage", "pnlInfo", QRect(416, 64, 0, 0), 0, 0, 0, 0, true},
    {"pntbxSpectrum", "pnlInfo", QRect(1, 88, 503, 24), 0, 0, 0, 0},
    {"mRawData", "frmMain", QRect(8, 136, 505, 281), 0, 0, 0, 1},
    {"lblStations", "frmMain", QRect(520, 0, 0, 0), 0, 0, 0, 0},
    {"lstvwStations", "frmMain", QRect(520, 16, 194, 377), 0, 1, 0, 1},
    {"lblAddPreset", "frmMain", QRect(8, 420, 0, 0), 0, 0, 0, 0},
    {"edtNewStation", "frmMain", QRect(8, 436, 671, 21), 0, 1, 1, 0},
    {"btnAdd", "frmMain", QRect(680, 436, 33, 21), 1, 0, 1, 0},
    {"lblDoneBy", "frmMain", QRect(538, 408, 175, 16), 0, 1, 1, 0},
    {"stsbrMain", "frmMain", QRect(0, 462, 719, 19), 0, 1, 1, 0},
};

// findChild searches all levels below the window, so the labels inside pnlInfo are found from the
// window too. The result is null when the name is absent or belongs to something that is not a
// widget, such as a timer.
QWidget* Child(QWidget* window, const char* name) { return window->findChild<QWidget*>(QLatin1String(name)); }

// Checks each row against its design rectangle plus its share of (dw, dh); with (0, 0) that is the
// design itself. By default a failing check macro returns from this helper only: the remaining
// rows are skipped and the calling test goes on, though it is already marked as failed.
void CheckPlacements(QWidget* window, int dw, int dh) {
  for (const Placement& p : kPlacements) {
    QWidget* widget = Child(window, p.name);
    QVERIFY2(widget != nullptr, p.name);
    const QRect actual = widget->geometry();
    const QRect& d = p.design;
    // The edge is computed as left + width because QRect::right() is one less than that. In the
    // panel, 505 wide, it has to be 501.
    if (p.right_aligned)
      QCOMPARE(actual.left() + actual.width(), widget->parentWidget()->width() - 4);
    else
      QCOMPARE(actual.left(), d.left() + p.moves_x * dw);
    QCOMPARE(actual.top(), d.top() + p.moves_y * dh);
    // The width is not compared here: these labels cut their text to the room they get, so neither
    // a design width nor the size hint applies.
    if (p.shares_line) {
      const auto* label = qobject_cast<TLabel*>(widget);
      QVERIFY(label != nullptr && label->Eliding() && !label->wordWrap());
      QCOMPARE(actual.height(), label->fontMetrics().height());
      if (!p.right_aligned) QCOMPARE(actual.left(), d.left());
    } else if (d.width() > 0) {
      // A negative dw or dh shrinks by the same rule: at dw = -100 the station list is 194 - 100 =
      // 94 wide.
      QCOMPARE(actual.width(), d.width() + p.grows_w * dw);
      QCOMPARE(actual.height(), d.height() + p.grows_h * dh);
    } else {
      // Sized to its caption: the whole caption fits.
      QCOMPARE(actual.size(), widget->sizeHint());
    }
  }
}

QColor TextColour(QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

}  // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, also
// around each data row. Every test therefore starts with a newly opened window, and a resize or
// focus change in one cannot reach the next.
class WindowLayoutTest : public QObject {
  Q_OBJECT
 private slots:
  // The folder has to exist first, since the window is opened on its ini.
  void init() {
    folder_ = std::make_unique<PresetFolder>();
    window_ = OpenWindow(folder_->ini);
  }
  // The window goes before the folder whose ini it was opened on. The boxes are counted last, so
  // one that came up while the window was closing fails the test as well.
  void cleanup() {
    window_.reset();
    folder_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void holdsTheComponentsUnderTheirNames();
  void placesComponentsAtTheDesignSize();
  void followsTheAnchorsWhenResized_data();
  void followsTheAnchorsWhenResized();
  void showsCaptionsFontsAndColours();
  void keepsHintsForTheStatusBarOnly();
  void walksTheTabOrderFromTheEditBox();
  void writesAScreenshot();

 private:
  // Lives as long as the test object, unlike the folder and the window, which are replaced for
  // each test.
  BoxWatcher boxes_;
  // Declared before window_, so that destruction in reverse order also takes the window down
  // first.
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void WindowLayoutTest::holdsTheComponentsUnderTheirNames() {
  TfrmMain* w = window_.get();
  QCOMPARE(w->objectName(), QStringLiteral("frmMain"));
  QCOMPARE(w->windowTitle(), QStringLiteral("SONAVIRE (who needs WinAmp anyway?)"));
  const struct {
    const char* name;
    const char* kind;
  } components[] = {
      {"lblNowPlaying", "sonavire::app::TLabel"},
      {"pnlInfo", "QFrame"},
      {"lblStation", "sonavire::app::TLabel"},
      {"lblGenre", "sonavire::app::TLabel"},
      {"lblPlaying", "sonavire::app::TLabel"},
      {"lblTime", "sonavire::app::TLabel"},
      {"lblCPUUsage", "sonavire::app::TLabel"},
      {"pntbxSpectrum", "sonavire::app::SpectrumBox"},
      {"mRawData", "QPlainTextEdit"},
      {"lblStations", "sonavire::app::TLabel"},
      {"lstvwStations", "sonavire::app::StationListView"},
      {"lblAddPreset", "sonavire::app::TLabel"},
      {"edtNewStation", "QLineEdit"},
      {"btnAdd", "QPushButton"},
      {"lblDoneBy", "sonavire::app::TLabel"},
      {"stsbrMain", "sonavire::app::TStatusBar"},
      {"tmrStreamTags", "QTimer"},
      {"tmrSpectrum", "QTimer"},
      {"aplctnvntsMain", "sonavire::app::TApplicationEvents"},
      {"pmnListView", "QMenu"},
      {"mntmDeletePresets", "QAction"},
      {"mntmStop", "QAction"},
      {"mntmPlayAgain", "QAction"},
  };
  // Guards the table itself: a row dropped by mistake would otherwise just go unchecked.
  QCOMPARE(std::size(components), size_t{23});
  for (const auto& c : components) {
    // Searches for QObject because timers, the menu and its actions are not widgets. Asking for
    // all matches also catches a name used twice, where findChild would return one of them.
    const QList<QObject*> found = w->findChildren<QObject*>(QLatin1String(c.name));
    QVERIFY2(found.size() == 1, c.name);
    // The exact class with its namespace, as the meta-object names it; a class derived from the
    // expected one with its own Q_OBJECT fails.
    QCOMPARE(QLatin1String(found[0]->metaObject()->className()), QLatin1String(c.kind));
  }
  const TfrmMainUi& ui = w->Ui();
  // In milliseconds: the tags are polled twice a second and the spectrum 20 times a second.
  QCOMPARE(ui.tmrStreamTags->interval(), 500);
  QCOMPARE(ui.tmrSpectrum->interval(), 50);
  QVERIFY(ui.tmrStreamTags->isActive());
  QVERIFY(ui.tmrSpectrum->isActive());
  // The delete and rename entries first, then stop and play again after a separator,
  // then find stations and the history after another, then save this song and record
  // after a third.
  const QList<QAction*> entries = ui.pmnListView->actions();
  // Eight entries and three separators. This check also protects the indexing below, as a shorter
  // list ends the test here.
  QCOMPARE(entries.size(), 11);
  QCOMPARE(entries[0], ui.mntmDeletePresets);
  QCOMPARE(entries[1], ui.mntmRename);
  QVERIFY(entries[2]->isSeparator());
  QCOMPARE(entries[3], ui.mntmStop);
  QCOMPARE(entries[4], ui.mntmPlayAgain);
  QVERIFY(entries[5]->isSeparator());
  QCOMPARE(entries[6], ui.mntmFindStations);
  QCOMPARE(entries[7]->objectName(), QStringLiteral("mntmHistory"));
  QVERIFY(entries[8]->isSeparator());
  QCOMPARE(entries[9]->objectName(), QStringLiteral("mntmSaveSong"));
  QCOMPARE(entries[10]->objectName(), QStringLiteral("mntmRecord"));
  QVERIFY(entries[10]->isCheckable());
  QCOMPARE(ui.mntmRename->shortcut(), QKeySequence(Qt::Key_F2));
  // A widget shortcut fires only while a widget that holds the action has the focus, not from
  // anywhere in the window.
  QCOMPARE(ui.mntmRename->shortcutContext(), Qt::WidgetShortcut);
  QCOMPARE(ui.mntmDeletePresets->text(), QStringLiteral("Delete selected preset"));
  QCOMPARE(ui.mntmDeletePresets->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
  QCOMPARE(ui.mntmDeletePresets->shortcutContext(), Qt::WidgetShortcut);
}

void WindowLayoutTest::placesComponentsAtTheDesignSize() {
  QCOMPARE(window_->size(), QSize(719, 481));
  QCOMPARE(window_->pos(), QPoint(184, 163));
  CheckPlacements(window_.get(), 0, 0);
  const TfrmMainUi& ui = window_->Ui();
  // The two panels fill the bar: 419 + 300 = 719.
  QCOMPARE(ui.stsbrMain->PanelWidth(0), 419);
  QCOMPARE(ui.stsbrMain->PanelRect(1), QRect(419, 0, 300, 19));
  QHeaderView* header = ui.lstvwStations->header();
  QCOMPARE(header->count(), 2);
  QCOMPARE(ui.lstvwStations->headerItem()->text(0), QStringLiteral("Station name"));
  QCOMPARE(ui.lstvwStations->headerItem()->text(1), QStringLiteral("Bitrate"));
  QCOMPARE(header->sectionSize(1), 75);
  // Measured against the viewport, which leaves out the frame and any scroll bar, so the two
  // columns together fill exactly the visible width.
  QCOMPARE(header->sectionSize(0), ui.lstvwStations->viewport()->width() - 75);
}

// Qt Test pairs this with the function of the same name without _data and runs that once per row.
// The rows do not add up, since each gets a new window at 719 x 481: they lead to 900 x 600, 619 x
// 421 and 776 x 481.
void WindowLayoutTest::followsTheAnchorsWhenResized_data() {
  QTest::addColumn<int>("dw");
  QTest::addColumn<int>("dh");
  QTest::newRow("wider and taller") << 181 << 119;
  QTest::newRow("narrower and lower") << -100 << -60;
  QTest::newRow("only wider") << 57 << 0;
}

void WindowLayoutTest::followsTheAnchorsWhenResized() {
  QFETCH(int, dw);
  QFETCH(int, dh);
  window_->resize(719 + dw, 481 + dh);
  // A window system may apply the new size later, so this runs the event loop until the size
  // arrives or the wait times out. Reading the placements at once could see the old layout.
  QTRY_COMPARE(window_->size(), QSize(719 + dw, 481 + dh));
  CheckPlacements(window_.get(), dw, dh);
  const TfrmMainUi& ui = window_->Ui();
  // Only panel 0 changes; panel 1 keeps its 300 pixels at the right.
  QCOMPARE(ui.stsbrMain->PanelWidth(0), 419 + dw);
  // At dw = 181, panel 0 is 600 wide and panel 1 covers 600 to 900.
  QCOMPARE(ui.stsbrMain->PanelRect(1), QRect(419 + dw, 0, 300, 19));
  QHeaderView* header = ui.lstvwStations->header();
  QCOMPARE(header->sectionSize(1), 75);
  QCOMPARE(header->sectionSize(0), ui.lstvwStations->viewport()->width() - 75);
}

void WindowLayoutTest::showsCaptionsFontsAndColours() {
  // Taken from the application's palette, not written as a number, so the test holds under
  // whatever palette the platform supplies.
  const QColor gray = QPalette().color(QPalette::Dark);
  const QColor yellow(255, 255, 0);
  const struct {
    // A null caption marks text that differs from run to run, of which just the beginning is
    // checked; an empty string demands an empty caption.
    const char* name;
    const char* caption;
    const char* family;
    int pixels;
    bool bold;
    bool italic;
    QColor colour;
  } labels[] = {
      {"lblNowPlaying", "[ Now playing ]", "Verdana", 11, true, true, gray},
      // The info labels as start-up's status pass leaves them, with no station.
      {"lblStation", "", "Verdana", 11, false, false, yellow},
      {"lblGenre", "", "Verdana", 11, true, true, yellow},
      {"lblPlaying", "[No station is active]", "Verdana", 19, true, false, yellow},
      {"lblTime", "[00:00:00]", "Verdana", 11, true, false, yellow},
      {"lblCPUUsage", nullptr, "Verdana", 11, true, false, yellow},
      {"lblStations", "[ Sonavire Presets ]", "Verdana", 11, true, true, gray},
      {"lblAddPreset", "[ Add preset (for playing :) ]", "Verdana", 11, true, true, gray},
      {"lblDoneBy", "by the Sonavire team", "Verdana", 13, true, false, gray},
  };
  for (const auto& l : labels) {
    auto* label = qobject_cast<TLabel*>(Child(window_.get(), l.name));
    QVERIFY2(label != nullptr, l.name);
    if (l.caption != nullptr)
      QCOMPARE(label->Caption(), QLatin1String(l.caption));
    else
      QVERIFY2(label->Caption().startsWith(QLatin1String("CPU Usage: ")), qPrintable(label->Caption()));
    // QLabel's default would guess whether a text is markup, and a title with tags in it would
    // then be rendered instead of shown as it is.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // QFontInfo tells which font is really used, not which was asked for. Comparing it with
    // InstalledFamilyFor lets the test pass on machines that substitute another family for
    // Verdana.
    const QFontInfo font(label->font());
    QCOMPARE(font.family(), InstalledFamilyFor(QLatin1String(l.family), FontKind::Sans));
    QCOMPARE(font.pixelSize(), l.pixels);
    QCOMPARE(font.bold(), l.bold);
    QCOMPARE(font.italic(), l.italic);
    QCOMPARE(TextColour(label), l.colour);
  }
  // The captions the window is built with, before any status pass.
  QWidget bare;
  AnchorLayout bare_anchors(kDesignClientSize);
  const TfrmMainUi design = BuildMainWindow(bare, bare_anchors);
  QCOMPARE(design.lblStation->Caption(), QStringLiteral("[STATION NAME]"));
  QCOMPARE(design.lblGenre->Caption(), QStringLiteral("[STATION GENRE]"));
  QCOMPARE(design.lblPlaying->Caption(), QStringLiteral("[NOW PLAYING]"));
  QCOMPARE(design.lblTime->Caption(), QStringLiteral("[00:00:00]"));
  QCOMPARE(design.lblCPUUsage->Caption(), QStringLiteral("[CPU USAGE]"));
  // Still at its design left, because the right alignment that CheckPlacements expects comes with
  // the status pass.
  QCOMPARE(design.lblCPUUsage->pos(), QPoint(416, 64));
  // The name and the genre share their line; the genre, at its right end, has what it
  // needs, the name the rest.
  const QRect genre = design.lblGenre->geometry();
  QCOMPARE(genre.left() + genre.width(), 505 - 4);
  QCOMPARE(genre.width(), design.lblGenre->CaptionWidth());
  // The name starts at 8 and stops kNameGenreGap before the genre. With a genre 100 wide, for
  // example, the genre would start at 401 and the name would be 393 - kNameGenreGap wide.
  QCOMPARE(design.lblStation->geometry(),
           QRect(8, 8, genre.left() - kNameGenreGap - 8, design.lblStation->fontMetrics().height()));

  const TfrmMainUi& ui = window_->Ui();
  // Idle, without a genre, the name could have the whole line.
  QCOMPARE(ui.lblStation->width(), 505 - 4 - 8);
  QVERIFY(!ui.lblStation->wordWrap());
  QVERIFY(ui.lblDoneBy->alignment() & Qt::AlignRight);
  QVERIFY(ui.lblDoneBy->fontMetrics().horizontalAdvance(ui.lblDoneBy->text()) <= ui.lblDoneBy->width());

  const QFontInfo window_font(window_->font());
  QCOMPARE(window_font.family(), InstalledFamilyFor(QStringLiteral("MS Sans Serif"), FontKind::Sans));
  QCOMPARE(window_font.pixelSize(), 11);
  const QFontInfo memo_font(ui.mRawData->font());
  QCOMPARE(memo_font.family(), InstalledFamilyFor(QStringLiteral("Courier New"), FontKind::Monospace));
  QCOMPARE(memo_font.pixelSize(), 11);
  // The family comparison alone would accept a substitute with uneven widths.
  QVERIFY(memo_font.fixedPitch());

  QCOMPARE(ui.pnlInfo->palette().color(QPalette::Window), QColor(Qt::black));
  QCOMPARE(ui.pnlInfo->frameShadow(), QFrame::Sunken);
  const QColor face = QPalette().color(QPalette::Window);
  QCOMPARE(window_->palette().color(QPalette::Window), face);
  // A text area paints its background with Base, not Window, so this role has to carry the face
  // colour for the memo to blend into the window.
  QCOMPARE(ui.mRawData->palette().color(QPalette::Base), face);
  QVERIFY(ui.mRawData->isReadOnly());
  QCOMPARE(ui.mRawData->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(ui.mRawData->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(ui.mRawData->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  QCOMPARE(ui.edtNewStation->text(), QStringLiteral("http://127.0.0.1:8000/"));
  QCOMPARE(ui.btnAdd->text(), QStringLiteral("&Add"));
  QVERIFY(!ui.btnAdd->isDefault());
  // An auto-default button in a dialog can become the one that Enter presses, so both properties
  // are checked.
  QVERIFY(!ui.btnAdd->autoDefault());
}

// Hints are compared letter for letter, spelling included, so a wording changed in the window has
// to change here too. An empty string means the component must have no hint.
void WindowLayoutTest::keepsHintsForTheStatusBarOnly() {
  const struct {
    const char* name;
    const char* hint;
  } hints[] = {
      {"lblStation", "Name of the station that currectly plays..."},
      {"lblGenre", "This is the genre of the playing station..."},
      {"lblPlaying", "The song you hear right now..."},
      {"lblTime", "The time you are already listening to this station..."},
      {"lblCPUUsage", "Does BASS swallow up my CPU? Nope! It doesn't :D..."},
      {"pntbxSpectrum", "A nice little spectrum to see what u hear :)..."},
      {"mRawData", "Info about the station that's currectly playing..."},
      {"edtNewStation",
       "Enter a sonavire (shoutcast) station here and click add, then "
       "doubleclick it in the preset box to start listening!"},
      {"btnAdd", "Add the entered URL to the preset list (auto save)..."},
      {"lblNowPlaying", ""},
      {"pnlInfo", ""},
      {"lblStations", ""},
      {"lblAddPreset", ""},
      {"lblDoneBy", ""},
      {"frmMain", ""},
  };
  for (const auto& h : hints) {
    // The window is not its own child, so Child() would not find it. The string_view compares the
    // characters; == on two char pointers would compare addresses.
    QWidget* widget = std::string_view(h.name) == "frmMain" ? window_.get() : Child(window_.get(), h.name);
    QVERIFY2(widget != nullptr, h.name);
    QCOMPARE(HintOf(widget).long_part, QLatin1String(h.hint));
    // No control but the station list pops up hints.
    QVERIFY2(widget->toolTip().isEmpty(), h.name);
  }
}

void WindowLayoutTest::walksTheTabOrderFromTheEditBox() {
  // Without an active window the application has no focus widget, and the checks below would have
  // nothing to look at.
  QVERIFY(Activate(window_.get()));
  const TfrmMainUi& ui = window_->Ui();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui.edtNewStation));
  // The example is selected, so typing replaces it.
  QCOMPARE(ui.edtNewStation->selectedText(), ui.edtNewStation->text());
  // Four steps that end where they began, which shows that no other control is in the tab cycle.
  // Each Tab goes to the widget that has the focus at that moment, so it also proves that the memo
  // passes Tab on instead of keeping it.
  const QWidget* order[] = {ui.mRawData, ui.lstvwStations, ui.btnAdd, ui.edtNewStation};
  for (const QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
}

void WindowLayoutTest::writesAScreenshot() {
  // grab() renders the widget itself and does not read the screen, so windows lying on top do not
  // show. The size check below expects one image pixel for each layout pixel.
  const QImage shot = window_->grab().toImage();
  QCOMPARE(shot.size(), QSize(719, 481));
  const QString folder = QStringLiteral(SONAVIRE_SCREENSHOT_DIR);
  QVERIFY(QDir().mkpath(folder));
  const QString path = QDir(folder).filePath(QStringLiteral("frmMain.png"));
  QVERIFY(shot.save(path));
  // Reads the file back: an image that cannot be loaded is null and has size 0 x 0.
  QVERIFY(QImage(path).size() == shot.size());
  // The info panel and its spectrum strip are black; the empty list shows the face colour.
  QCOMPARE(shot.pixelColor(8 + 450, 16 + 30), QColor(Qt::black));
  // Panel origin, plus the strip's origin in the panel, plus a point near the middle of its 503 x
  // 24 pixels: (259, 116) in the window.
  QCOMPARE(shot.pixelColor(8 + 1 + 250, 16 + 88 + 12), QColor(Qt::black));
  const TfrmMainUi& ui = window_->Ui();
  // The point is given in the viewport, below the header, and has to be mapped because the image
  // uses window coordinates.
  const QPoint in_list = ui.lstvwStations->viewport()->mapTo(window_.get(), QPoint(90, 200));
  QCOMPARE(shot.pixelColor(in_list), QPalette().color(QPalette::Window));
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
