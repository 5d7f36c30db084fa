// The real window on a real X server with a window manager (Xvfb and openbox, started by
// this program on a display of its own), moved and clicked with real pointer and key
// events (xdotool) and looked at in screenshots of the screen:
// - the keyboard at start: typing replaces the example URL, Alt+A adds;
// - the station list's hint follows the pointer from row to row at speed, with the
//   pointer passing over the hint window;
// - no hint over an open menu, whose entries show their keys, and none of a preset
//   deleted under the pointer;
// - long, wide (CJK) and right-to-left station texts from a real loopback station, elided
//   on their lines without overlap, their full text on hover and in status panel 0;
// - the labels behind the memo and the other controls when the window is made larger;
// - at a scale factor of 2 the window is twice the size, its text sharp and the spectrum
//   strip drawn at device resolution (a second run of this program, on the same display).
// Screenshots go to SONAVIRE_SCREENSHOT_DIR (x11-*.png).

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/label.h"
#include "app/spectrum_box.h"
#include "app/station_list.h"
#include "app/station_tooltip.h"
#include "app/status_bar.h"
#include "gui_support.h"
#include "test_station.h"
#include "x_session.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr const char* kScaleTwoMode = "--scale-2-shot";
const QChar kEllipsis(0x2026);

// The texts a station sends, as UTF-8: long enough that none fits its place.
struct StationTexts {
  const char* row;
  const char* name;
  const char* genre;
  const char* title;
};
const StationTexts kTexts[] = {
    {"long", "The Extremely Long Station Name Radio Network - Seventy Characters 70",
     "Progressive Psychedelic Trance and More",
     "A Very Long Artist Name Featuring Another One - The Longest Title Of The Year (Remix)"},
    {"wide",
     "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x83\xA9\xE3\x82\xB8\xE3\x82\xAA\xE6\x94\xBE\xE9\x80"
     "\x81\xE5\xB1\x80\xE3\x80\x80\xE9\x9F\xB3\xE6\xA5\xBD\xE3\x81\xA8\xE3\x83\x8B\xE3"
     "\x83\xA5\xE3\x83\xBC\xE3\x82\xB9\xE3\x82\x92\xE4\xB8\x80\xE6\x97\xA5\xE4\xB8\xAD"
     "\xE3\x81\x8A\xE5\xB1\x8A\xE3\x81\x91\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80"
     "\x81\xE6\xAF\x8E\xE6\x97\xA5\xE4\xBA\x8C\xE5\x8D\x81\xE5\x9B\x9B\xE6\x99\x82\xE9"
     "\x96\x93",
     "\xE3\x82\xB8\xE3\x83\xA3\xE3\x82\xBA\xE3\x81\xA8\xE3\x82\xAF\xE3\x83\xA9\xE3\x82"
     "\xB7\xE3\x83\x83\xE3\x82\xAF\xE3\x81\xA8\xE6\xB0\x91\xE6\x97\x8F\xE9\x9F\xB3\xE6"
     "\xA5\xBD\xE3\x81\xA8\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89\xE3\x83\x9F"
     "\xE3\x83\xA5\xE3\x83\xBC\xE3\x82\xB8\xE3\x83\x83\xE3\x82\xAF",
     "\xE6\x9C\x88\xE3\x81\xAE\xE5\x85\x89\xE3\x81\xAE\xE4\xB8\x8B\xE3\x81\xA7\xE6\xAD"
     "\x8C\xE3\x81\x86\xE9\x95\xB7\xE3\x81\x84\xE9\x95\xB7\xE3\x81\x84\xE6\x9B\xB2\xE3"
     "\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x80\x81\xE7\xB6\x9A\xE3\x81\x8D\xE3\x81\xAF"
     "\xE6\x98\x8E\xE6\x97\xA5\xE3\x80\x81\xE3\x81\x9D\xE3\x81\x97\xE3\x81\xA6\xE6\x98"
     "\x8E\xE5\xBE\x8C\xE6\x97\xA5\xE3\x82\x82\xE3\x81\xBE\xE3\x81\xA0\xE7\xB6\x9A\xE3"
     "\x81\x8D\xE3\x81\xBE\xE3\x81\x99"},
    {"right-to-left",
     "\xD7\xA8\xD7\x93\xD7\x99\xD7\x95\x20\xD7\x94\xD7\x9E\xD7\x95\xD7\x96\xD7\x99\xD7"
     "\xA7\xD7\x94\x20\xD7\x94\xD7\x99\xD7\xA9\xD7\xA8\xD7\x90\xD7\x9C\xD7\x99\xD7\xAA"
     "\x20\xD7\x94\xD7\x92\xD7\x93\xD7\x95\xD7\x9C\xD7\x94\x20\xD7\x91\xD7\x99\xD7\x95"
     "\xD7\xAA\xD7\xA8\x20\xD7\xA9\xD7\x9C\x20\xD7\x94\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"
     "\x20\xD7\x9B\xD7\x95\xD7\x9C\xD7\x95\x2C\x20\xD7\xA2\xD7\x9B\xD7\xA9\xD7\x99\xD7"
     "\x95\x20\xD7\x91\xD7\xA9\xD7\x99\xD7\x93\xD7\x95\xD7\xA8\x20\xD7\x97\xD7\x99",
     "\xD7\x9E\xD7\x95\xD7\x96\xD7\x99\xD7\xA7\xD7\x94\x20\xD7\x9E\xD7\x96\xD7\xA8\xD7"
     "\x97\xD7\x99\xD7\xAA\x20\xD7\x95\xD7\xA7\xD7\x9C\xD7\x90\xD7\xA1\xD7\x99\xD7\xAA"
     "\x20\xD7\x9E\xD7\x9B\xD7\x9C\x20\xD7\x94\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\x20\xD7"
     "\x95\xD7\x9E\xD7\x9B\xD7\x9C\x20\xD7\x94\xD7\x96\xD7\x9E\xD7\xA0\xD7\x99\xD7\x9D",
     "\xD7\xA9\xD7\x99\xD7\xA8\x20\xD7\x90\xD7\xA8\xD7\x95\xD7\x9A\x20\xD7\x9E\xD7\x90"
     "\xD7\x95\xD7\x93\x20\xD7\xA2\xD7\x9C\x20\xD7\x94\xD7\x99\xD7\x9D\x20\xD7\x95\xD7"
     "\xA2\xD7\x9C\x20\xD7\x94\xD7\x9C\xD7\x99\xD7\x9C\xD7\x94\x20\xD7\x95\xD7\xA2\xD7"
     "\x9C\x20\xD7\x94\xD7\x9B\xD7\x95\xD7\x9B\xD7\x91\xD7\x99\xD7\x9D\x20\xD7\xA9\xD7"
     "\x9E\xD7\xA2\xD7\x9C\x20\xD7\x95\xD7\xA2\xD7\x9C\x20\xD7\x94\xD7\x93\xD7\xA8\xD7"
     "\x9A\x20\xD7\x94\xD7\x91\xD7\x99\xD7\xAA\xD7\x94"},
};

// Presets of the pointer path, named "Row 01" on; they are never played.
constexpr int kPathRows = 12;
QString PathRowName(int n) { return QStringLiteral("Row %1").arg(n, 2, 10, QLatin1Char('0')); }

QRect GlobalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// What the screen shows in rect (global, logical coordinates), at the screen's pixels.
QImage Shot(const QRect& rect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

bool SaveShot(const QImage& image, const QString& name) {
  const QDir folder(QStringLiteral(SONAVIRE_SCREENSHOT_DIR));
  return QDir().mkpath(folder.path()) && image.save(folder.filePath(name));
}

// Runs xdotool with args, the window running its events meanwhile.
bool Xdo(const QStringList& args) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), args);
  if (!xdotool.waitForStarted()) return false;
  QElapsedTimer clock;
  clock.start();
  while (xdotool.state() != QProcess::NotRunning && clock.elapsed() < 10000) QTest::qWait(1);
  return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QStringList MoveTo(const QPoint& global) {
  return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

// The opened window's preset file: the path rows, and one preset per text station (no
// name yet: each learns it from its station).
QByteArray PresetFile(const std::vector<std::unique_ptr<test::TestStation>>& stations) {
  QByteArray file = "[General]\nCount=" + QByteArray::number(kPathRows + int(stations.size())) + "\n";
  int n = 0;
  for (int row = 1; row <= kPathRows; ++row, ++n)
    file += "[Preset " + QByteArray::number(n) + "]\nURL=http://127.0.0.1:9/row" + QByteArray::number(row) +
            "\nName=" + PathRowName(row).toUtf8() + "\nGenre=Path\nBitRate=64\nMetaint=0\n";
  for (const auto& station : stations)
    file += "[Preset " + QByteArray::number(n++) + "]\nURL=" + QByteArray::fromStdString(station->url()) +
            "\nName=\nGenre=\nBitRate=0\nMetaint=0\n";
  return file;
}

// How many of the 2x2 pixel blocks of image (from its top left corner) that hold anything
// but background differ within themselves, as a share of those blocks: 0 for a picture
// blown up from half its size, well above it for one drawn at full resolution.
double ShareOfFineBlocks(const QImage& image, QRgb background) {
  int inked = 0, fine = 0;
  for (int y = 0; y + 1 < image.height(); y += 2)
    for (int x = 0; x + 1 < image.width(); x += 2) {
      const QRgb a = image.pixel(x, y), b = image.pixel(x + 1, y), c = image.pixel(x, y + 1),
                 d = image.pixel(x + 1, y + 1);
      if (a == background && b == background && c == background && d == background) continue;
      ++inked;
      if (a != b || a != c || a != d) ++fine;
    }
  return inked == 0 ? 0.0 : double(fine) / inked;
}

// The second run: the window at QT_SCALE_FACTOR=2 (set by the first run), its spectrum
// strip showing a ramp of bars one row of the strip's picture apart, written to path.
int ScaleTwoShot(int argc, char** argv, const QString& path) {
  QApplication application(argc, argv);
  PresetFolder folder;
  TfrmMain window([&folder] { return folder.ini; });
  window.move(0, 0);  // the whole window on the screen, at twice its size
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 2;
  window.Ui().tmrSpectrum->stop();  // the idle pass would paint the strip black again
  SpectrumBox& strip = *window.Ui().pntbxSpectrum;
  const int rows = strip.Picture().height();
  std::vector<int> heights(static_cast<size_t>(strip.width()));
  for (size_t x = 0; x < heights.size(); ++x) heights[x] = 1 + int(x) % rows;
  strip.DrawColumns(heights, QColor(255, 255, 0));
  QTest::qWait(400);  // the window manager's frame, the first status pass, the paint
  const bool saved = Shot(GlobalRect(&window)).save(path);
  window.close();
  return saved ? 0 : 3;
}

}  // namespace

class WindowX11Test : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();

  void keyboardReplacesTheExampleUrlAndAdds();
  void hintFollowsThePointerOverTenRowsAtSpeed();
  void noHintOverAnOpenMenuNorOfADeletedPreset();
  void longTextsAreElidedWithoutOverlap_data();
  void longTextsAreElidedWithoutOverlap();
  void writesTheLongTextsScreenshot();
  void labelsStayBehindTheControlsWhenLarger();
  void controlsHaveAccessibleNamesAndDescriptions();
  void scaleTwoIsTwiceTheSizeAndSharp();

 private:
  const TfrmMainUi& Ui() const { return window_->Ui(); }
  StationListView* List() const { return Ui().lstvwStations; }
  TooltipWindow* Hint() const { return window_->HintWindow(); }
  QPoint RowPoint(int row) const {
    const QRect rect = List()->visualItemRect(List()->topLevelItem(row));
    return List()->viewport()->mapToGlobal(QPoint(rect.left() + 30, rect.center().y()));
  }
  int RowOfUrl(const std::string& url) const {
    for (int row = 0; row < List()->topLevelItemCount(); ++row)
      if (const TRadioPreset* preset = PresetOfRow(*window_->Presets(), *List(), row))
        if (preset->URL == url) return row;
    return -1;
  }
  // The path row whose name the hint shows, -1 for none.
  int HintedPathRow() const {
    if (!Hint()->isVisible()) return -1;
    for (int n = 1; n <= kPathRows; ++n)
      if (Hint()->HintText().startsWith(QLatin1String("Name    : ") + PathRowName(n) + QLatin1Char('\r')))
        return n;
    return -1;
  }
  // Moves the pointer off the list and the labels, onto the edit box.
  bool PointerAway() const { return Xdo(MoveTo(Ui().edtNewStation->mapToGlobal(QPoint(40, 8)))); }

  BoxWatcher boxes_;
  std::vector<std::unique_ptr<test::TestStation>> stations_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
  std::vector<QImage> text_shots_;
};

void WindowX11Test::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  for (const StationTexts& texts : kTexts) {
    test::StationConfig config;
    config.name = texts.name;
    config.genre = texts.genre;
    config.titles = {texts.title};
    config.bitrate_kbps = 64;
    stations_.push_back(std::make_unique<test::TestStation>(config));
  }
  folder_ = std::make_unique<PresetFolder>();
  folder_->Write(PresetFile(stations_));
  window_ = OpenWindow(folder_->ini);
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QCOMPARE(List()->topLevelItemCount(), kPathRows + int(std::size(kTexts)));
}

void WindowX11Test::cleanupTestCase() {
  if (window_) QVERIFY(window_->close());
  window_.reset();
  stations_.clear();
  QCOMPARE(boxes_.Boxes().size(), size_t{0});
}

void WindowX11Test::keyboardReplacesTheExampleUrlAndAdds() {
  QLineEdit* edit = Ui().edtNewStation;
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
  QCOMPARE(edit->selectedText(), QStringLiteral("http://127.0.0.1:8000/"));
  const QString typed = QStringLiteral("http://127.0.0.1:9/typed");
  QVERIFY(Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), typed}));
  QTRY_COMPARE(edit->text(), typed);
  QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("alt+a")}));
  QTRY_VERIFY(RowOf(*List(), typed) >= 0);
  QCOMPARE(window_->Presets()->Count(), kPathRows + int(std::size(kTexts)) + 1);
}

void WindowX11Test::hintFollowsThePointerOverTenRowsAtSpeed() {
  QVERIFY(PointerAway());
  const int first = RowOf(*List(), PathRowName(1));
  QVERIFY(first >= 0);
  QVERIFY(Xdo(MoveTo(RowPoint(first))));
  QTRY_COMPARE(HintedPathRow(), 1);

  // Down a row every 100 ms, drifting right as a hand does: two rows within one 200 ms
  // renewal put the pointer on the hint window, which sits 20 px below and 2 px right of
  // where the pointer was at the last renewal.
  QStringList path;
  for (int n = 2; n <= 11; ++n) {
    path << MoveTo(RowPoint(first + n - 1) + QPoint(4 * n, 0));
    path << QStringLiteral("sleep") << QStringLiteral("0.1");
  }
  struct PointerSample {
    int pointer_row;  // the path row under the pointer
    int hinted_row;   // the path row the hint shows, -1 when hidden
    bool on_hint;     // the pointer is over the hint window
  };
  std::vector<PointerSample> samples;
  QTimer sampler;
  sampler.setInterval(5);
  connect(&sampler, &QTimer::timeout, this, [&] {
    const QPoint pointer = QCursor::pos();
    const int row = List()->RowAt(List()->viewport()->mapFromGlobal(pointer));
    samples.push_back(PointerSample{row - first + 1, HintedPathRow(),
                                    Hint()->isVisible() && Hint()->geometry().contains(pointer)});
  });
  sampler.start();
  QVERIFY(Xdo(path));
  QTest::qWait(400);  // the sampler watches more than one renewal after the last move
  sampler.stop();
  QVERIFY(SaveShot(Shot(GlobalRect(List()).united(Hint()->geometry()).adjusted(-8, -8, 8, 8)),
                   QStringLiteral("x11-hint.png")));

  QVERIFY(samples.size() > 100);
  int on_hint = 0;
  for (const PointerSample& sample : samples) {
    // Never hidden, never ahead of the pointer, and never far behind it.
    QVERIFY2(sample.hinted_row >= 1, "the hint went away on the way");
    QVERIFY2(sample.hinted_row <= sample.pointer_row && sample.hinted_row >= sample.pointer_row - 3,
             qPrintable(QStringLiteral("hint shows row %1 with the pointer on row %2")
                            .arg(sample.hinted_row)
                            .arg(sample.pointer_row)));
    on_hint += sample.on_hint;
  }
  QVERIFY2(on_hint > 0, "the path never put the pointer over the hint window");
  QCOMPARE(samples.back().pointer_row, 11);
  QCOMPARE(samples.back().hinted_row, 11);
  QVERIFY(Hint()->geometry().top() > QCursor::pos().y());
}

void WindowX11Test::noHintOverAnOpenMenuNorOfADeletedPreset() {
  const int row = RowOf(*List(), PathRowName(5));
  QVERIFY(Xdo(MoveTo(RowPoint(row))));
  QTRY_COMPARE(HintedPathRow(), 5);
  QVERIFY(Xdo({QStringLiteral("click"), QStringLiteral("3")}));
  QMenu* menu = Ui().pmnListView;
  QTRY_VERIFY(menu->isVisible());
  // Long enough for several renewals.
  for (int sample = 0; sample < 80; ++sample) {
    QVERIFY2(!Hint()->isVisible(), "a hint shows over the open menu");
    QTest::qWait(10);
  }
  QVERIFY(menu->isVisible());
  QVERIFY(SaveShot(Shot(GlobalRect(List()).united(menu->geometry()).adjusted(-8, -8, 8, 8)),
                   QStringLiteral("x11-menu.png")));
  for (const QAction* action : menu->actions())
    if (!action->isSeparator())
      QVERIFY2(action->isShortcutVisibleInContextMenu(), qPrintable(action->text()));
  QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
  QTRY_VERIFY(!menu->isVisible());
  // Closed, the hint comes back over the row the menu was for.
  QTRY_COMPARE(HintedPathRow(), 5);

  // Deleted under the resting pointer (Ctrl+Del, on the row the right-click selected),
  // the row's preset is never shown again: the hint tells of the row there now.
  QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("ctrl+Delete")}));
  QTRY_COMPARE(RowOf(*List(), PathRowName(5)), -1);
  for (int sample = 0; sample < 50; ++sample) {
    QVERIFY2(HintedPathRow() != 5, "the hint shows the deleted preset");
    QTest::qWait(10);
  }
  QCOMPARE(HintedPathRow(), 6);
}

void WindowX11Test::longTextsAreElidedWithoutOverlap_data() {
  QTest::addColumn<int>("index");
  for (int index = 0; index < int(std::size(kTexts)); ++index) QTest::newRow(kTexts[index].row) << index;
}

void WindowX11Test::longTextsAreElidedWithoutOverlap() {
  QFETCH(int, index);
  const StationTexts& texts = kTexts[index];
  const QString name = QString::fromUtf8(texts.name);
  const QString genre = QString::fromUtf8(texts.genre);
  const QString title = QString::fromUtf8(texts.title);
  const int row = RowOfUrl(stations_[size_t(index)]->url());
  QVERIFY(row >= 0);
  QVERIFY(Xdo(MoveTo(RowPoint(row)) << QStringLiteral("click") << QStringLiteral("--repeat")
                                    << QStringLiteral("2") << QStringLiteral("--delay")
                                    << QStringLiteral("60") << QStringLiteral("1")));
  TLabel* station = Ui().lblStation;
  TLabel* genre_label = Ui().lblGenre;
  TLabel* playing = Ui().lblPlaying;
  QTRY_COMPARE_WITH_TIMEOUT(station->Caption(), name, 10000);
  QTRY_COMPARE(playing->Caption(), title);
  QCOMPARE(genre_label->Caption(), genre);
  QVERIFY(PointerAway());
  QTest::qWait(150);  // the hint gone, the labels painted
  const QImage panel = Shot(GlobalRect(Ui().pnlInfo));
  text_shots_.push_back(panel);

  // Each label on one line of its own, its text cut with an ellipsis inside its width.
  for (TLabel* label : {station, genre_label, playing}) {
    const QString shown = label->text();
    QVERIFY2(!shown.contains(QLatin1Char('\n')), label->objectName().toUtf8());
    QVERIFY2(shown.endsWith(kEllipsis), qPrintable(label->objectName() + QLatin1String(": ") + shown));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
    QVERIFY(label->height() <= label->fontMetrics().height() + 2);
  }
  // Name and genre share the line: the genre at most half of it, the name the rest, apart.
  const QRect s = station->geometry(), g = genre_label->geometry(), p = playing->geometry();
  QCOMPARE(s.top(), g.top());
  QVERIFY(s.right() < g.left());
  QVERIFY(g.right() < Ui().pnlInfo->width());
  QVERIFY(g.width() <= (g.right() - s.left()) / 2 + 1);
  QVERIFY(s.bottom() < p.top());
  // On the screen the gap between them stays black: no text runs into the other.
  for (int x = s.right() + 1; x < g.left(); ++x)
    for (int y = s.top(); y <= s.bottom(); ++y)
      QVERIFY2(panel.pixel(x, y) == qRgb(0, 0, 0), qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));

  // Hovering a label shows its full text, as plain text, and in status panel 0.
  for (TLabel* label : {station, genre_label, playing}) {
    QVERIFY(Xdo(MoveTo(label->mapToGlobal(QPoint(20, label->height() / 2)))));
    QTRY_VERIFY(Hint()->isVisible() && Hint()->HintText() == label->Caption());
    QCOMPARE(Hint()->textFormat(), Qt::PlainText);
    QTRY_COMPARE(Ui().stsbrMain->PanelText(0), label->Caption());
    QVERIFY(Hint()->geometry().top() > QCursor::pos().y());
  }
  QVERIFY(PointerAway());
  QTRY_VERIFY(!Hint()->isVisible());
}

void WindowX11Test::writesTheLongTextsScreenshot() {
  QCOMPARE(text_shots_.size(), std::size(kTexts));
  const QSize one = text_shots_[0].size();
  QImage all(one.width(), int(text_shots_.size()) * (one.height() + 4) - 4, QImage::Format_RGB32);
  all.fill(Qt::white);
  QPainter painter(&all);
  for (size_t n = 0; n < text_shots_.size(); ++n)
    painter.drawImage(0, int(n) * (one.height() + 4), text_shots_[n]);
  painter.end();
  QVERIFY(SaveShot(all, QStringLiteral("x11-long-texts.png")));
}

void WindowX11Test::labelsStayBehindTheControlsWhenLarger() {
  // Stopped, the memo is empty and keeps still while it is looked at.
  QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("ctrl+s")}));
  QTRY_COMPARE(window_->Snapshot().state, engine::PlayerState::Idle);
  QVERIFY(PointerAway());
  const QSize larger(900, 600);
  QVERIFY(Xdo({QStringLiteral("windowsize"), QString::number(window_->winId()),
               QString::number(larger.width()), QString::number(larger.height())}));
  QTRY_COMPARE(window_->size(), larger);
  QTest::qWait(300);
  const QImage shot = Shot(GlobalRect(window_.get()));
  QVERIFY(SaveShot(shot, QStringLiteral("x11-larger.png")));

  // The heading above the edit box now lies over the memo, and the memo hides it: the
  // screen shows there just what the memo shows.
  QPlainTextEdit* memo = Ui().mRawData;
  const QRect viewport(memo->viewport()->mapTo(window_.get(), QPoint(0, 0)), memo->viewport()->size());
  const QRect label = Ui().lblAddPreset->geometry().intersected(viewport);
  QVERIFY(label.width() > 100 && label.height() == Ui().lblAddPreset->height());
  const QImage memo_alone = memo->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int differ = 0;
  for (int y = label.top(); y <= label.bottom(); ++y)
    for (int x = label.left(); x <= label.right(); ++x)
      differ += shot.pixel(x, y) != memo_alone.pixel(x - viewport.left(), y - viewport.top());
  QCOMPARE(differ, 0);

  // At any size: every label lies below every control of the window it shares it with.
  const QObjectList children = window_->children();
  for (qsizetype below = 0; below < children.size(); ++below)
    for (qsizetype above = 0; above < below; ++above)
      if (qobject_cast<TLabel*>(children[above]) == nullptr && children[above]->isWidgetType() &&
          !static_cast<QWidget*>(children[above])->isWindow())
        QVERIFY2(qobject_cast<TLabel*>(children[below]) == nullptr,
                 qPrintable(children[below]->objectName() + QLatin1String(" over ") +
                            children[above]->objectName()));
}

void WindowX11Test::controlsHaveAccessibleNamesAndDescriptions() {
  const TfrmMainUi& ui = Ui();
  const QWidget* controls[] = {ui.lblNowPlaying, ui.pnlInfo,     ui.lblStation,    ui.lblGenre,
                               ui.lblPlaying,    ui.lblTime,     ui.lblCPUUsage,   ui.pntbxSpectrum,
                               ui.mRawData,      ui.lblStations, ui.lstvwStations, ui.lblAddPreset,
                               ui.edtNewStation, ui.btnAdd,      ui.lblDoneBy,     ui.stsbrMain};
  for (const QWidget* control : controls) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(control));
    QVERIFY2(accessible != nullptr, control->objectName().toUtf8());
    QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), control->objectName().toUtf8());
    QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), control->objectName().toUtf8());
  }
}

void WindowX11Test::scaleTwoIsTwiceTheSizeAndSharp() {
  const QString path =
      QDir(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)).filePath(QStringLiteral("x11-scale-2.png"));
  QVERIFY(QDir().mkpath(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)));
  QFile::remove(path);
  QProcess second;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  second.setProcessEnvironment(environment);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QCoreApplication::applicationFilePath(), {QLatin1String(kScaleTwoMode), path});
  QVERIFY(second.waitForFinished(30000));
  QCOMPARE(second.exitCode(), 0);
  const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
  QCOMPARE(shot.size(), 2 * kDesignClientSize);

  // The title, drawn at the screen's pixels, not blown up from half of them.
  const QRect title(Ui().lblPlaying->mapTo(Ui().pnlInfo, QPoint(0, 0)) + Ui().pnlInfo->geometry().topLeft(),
                    Ui().lblPlaying->size());
  const double fine =
      ShareOfFineBlocks(shot.copy(QRect(2 * title.topLeft(), 2 * title.size())), qRgb(0, 0, 0));
  QVERIFY2(fine > 0.25, qPrintable(QString::number(fine)));

  // The strip's bars end at as many rows as it has at the screen's pixels.
  const QRect strip(Ui().pntbxSpectrum->mapTo(window_.get(), QPoint(0, 0)), Ui().pntbxSpectrum->size());
  const QImage bars = shot.copy(QRect(2 * strip.topLeft(), 2 * strip.size()));
  std::vector<bool> tops(size_t(bars.height()) + 1, false);
  for (int x = 2; x < bars.width(); ++x) {
    int top = bars.height();
    while (top > 0 && bars.pixel(x, top - 1) == qRgb(255, 255, 0)) --top;
    tops[size_t(top)] = true;
  }
  int distinct = 0;
  for (const bool top : tops) distinct += top;
  QVERIFY2(distinct >= bars.height() - 1,
           qPrintable(QStringLiteral("%1 bar heights in %2 rows").arg(distinct).arg(bars.height())));
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (argc == 3 && std::strcmp(argv[1], kScaleTwoMode) == 0) {
    int args = 1;  // the mode is not the application's
    return ScaleTwoShot(args, argv, QString::fromLocal8Bit(argv[2]));
  }
  std::unique_ptr<x11test::TXSession> session;
  try {
    session = std::make_unique<x11test::TXSession>(1920, 1440);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X display: %s\n", error.what());
    return 1;
  }
  setenv("DISPLAY", session->Display().c_str(), 1);
  unsetenv("QT_SCALE_FACTOR");
  int result = 0;
  {
    QApplication application(argc, argv);
    WindowX11Test test;
    result = QTest::qExec(&test, argc, argv);
  }
  return result;
}

#include "window_x11_test.moc"
