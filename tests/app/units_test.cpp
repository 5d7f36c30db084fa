// The window's widget-free rules: anchoring, the error box texts, hint parts and styles,
// the station hint text, line breaks, font stand-ins, the line the station name and genre
// share, and the spectrum strip's picture.

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTest>

#include "app/anchors.h"
#include "app/error_boxes.h"
#include "app/fonts.h"
#include "app/hints.h"
#include "app/shown_text.h"
#include "app/spectrum_box.h"
#include "app/station_tooltip.h"
#include "app/status_display.h"

using namespace sonavire;
using namespace sonavire::app;

// Checks the window's text, layout and drawing rules by calling them directly, with no main
// window, station or audio. Where a slot has a partner ending in _data, Qt Test runs the partner
// first to build a table, then runs the slot once per row, and QFETCH reads a cell by column name,
// so names and types must match in both. The remaining slots build their own widgets or presets
// and share no state. Anchors is registered as a metatype because a table column holds it, and
// QFETCH could not read it back otherwise.
Q_DECLARE_METATYPE(sonavire::app::Anchors)

class UnitsTest : public QObject {
  Q_OBJECT
 private slots:
  void anchoredRect_data();
  void anchoredRect();
  void applicationTitle_data();
  void applicationTitle();
  void messageWithFullStop_data();
  void messageWithFullStop();
  void splitHint_data();
  void splitHint();
  void longHintComesFromNearestParentWithAHint();
  void applyHintStyle_data();
  void applyHintStyle();
  void stationHintLinesUpFiveValues();
  void stationHintKeepsServerTextWhole();
  void carriageReturnsBecomeLineBreaks();
  void fontStandInsAreInstalledFacesOfTheSameKind();
  void shareLine_data();
  void shareLine();
  void spectrumStripKeepsWhatWasDrawn();
};

// Anchors are given in the order left, top, right, bottom. A side anchored on its own keeps its
// distance to that parent edge, and two opposite sides anchored together make the control stretch
// by the parent's change in size.
void UnitsTest::anchoredRect_data() {
  QTest::addColumn<QRect>("design");
  QTest::addColumn<Anchors>("anchors");
  QTest::addColumn<QSize>("design_parent");
  QTest::addColumn<QSize>("parent");
  QTest::addColumn<QRect>("expected");
  const QSize window(719, 481);
  const QRect list(520, 16, 194, 377);
  const Anchors all{true, true, true, true};
  // The parent grows from 719x481 to 819x531, that is by 100 and 50, so the list keeps its corner
  // and goes from 194x377 to 294x427.
  QTest::newRow("all four grow") << list << all << window << QSize(819, 531) << QRect(520, 16, 294, 427);
  QTest::newRow("all four shrink") << list << all << window << QSize(669, 431) << QRect(520, 16, 144, 327);
  // Without left and top the size stays and the position takes the change: 680 + 100 = 780 and 436
  // + 50 = 486.
  QTest::newRow("right bottom moves") << QRect(680, 436, 33, 21) << Anchors{false, false, true, true}
                                      << window << QSize(819, 531) << QRect(780, 486, 33, 21);
  // The parent loses 100 each way. Left and right together narrow the control from 671 to 571,
  // while bottom without top moves it up from 436 to 336.
  QTest::newRow("left right bottom stretches") << QRect(8, 436, 671, 21) << Anchors{true, false, true, true}
                                               << window << QSize(619, 381) << QRect(8, 336, 571, 21);
  QTest::newRow("left top stays") << QRect(8, 16, 505, 113) << Anchors{true, true, false, false} << window
                                  << QSize(300, 200) << QRect(8, 16, 505, 113);
  QTest::newRow("left top bottom") << QRect(8, 136, 505, 281) << Anchors{true, true, false, true} << window
                                   << QSize(719, 581) << QRect(8, 136, 505, 381);
  // The parent is 619 narrower and 381 lower, which would leave 194 - 619 = -425 and 377 - 381 =
  // -4. Both are held at 0, and the corner does not move.
  QTest::newRow("never below zero") << list << all << window << QSize(100, 100) << QRect(520, 16, 0, 0);
  // With neither left nor right, the centre keeps its fraction of the parent's width: 150 of 400
  // becomes 300 of 800, and half the width of 100 taken off gives a left edge of 250.
  QTest::newRow("no horizontal anchor keeps centre share")
      << QRect(100, 0, 100, 10) << Anchors{false, true, false, false} << QSize(400, 100) << QSize(800, 100)
      << QRect(250, 0, 100, 10);
}

void UnitsTest::anchoredRect() {
  QFETCH(QRect, design);
  QFETCH(Anchors, anchors);
  QFETCH(QSize, design_parent);
  QFETCH(QSize, parent);
  QFETCH(QRect, expected);
  QCOMPARE(AnchoredRect(design, design_parent, parent, anchors), expected);
}

// The title is the file name up to its first dot, with the first character left as it is and the
// rest lowered. A leading dot therefore leaves nothing.
void UnitsTest::applicationTitle_data() {
  QTest::addColumn<QString>("file_name");
  QTest::addColumn<QString>("title");
  QTest::newRow("program") << "sonavire"
                           << "sonavire";
  QTest::newRow("upper case with extension") << "SONAVIRE.bin"
                                             << "Sonavire";
  QTest::newRow("up to the first dot") << "App_Main.test.x"
                                       << "App_main";
  QTest::newRow("first character kept") << "sONAVIRE"
                                        << "sonavire";
  QTest::newRow("starts with a dot") << ".hidden"
                                     << "";
  QTest::newRow("non-ASCII lowered") << QString::fromUtf8("ÄÖÜ") << QString::fromUtf8("Äöü");
}

void UnitsTest::applicationTitle() {
  QFETCH(QString, file_name);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitle(file_name), title);
}

// The rule looks only at the last character: a full stop is added when that character sorts above
// '.', so the result follows character codes and not grammar. ')' (0x29) and '!' (0x21) sort below
// '.' (0x2E) and get none, while '/' (0x2F), digits, letters and é do. An empty message stays
// empty.
void UnitsTest::messageWithFullStop_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << "Unable to write to /tmp/x/Sonavire.ini"
                          << "Unable to write to /tmp/x/Sonavire.ini.";
  QTest::newRow("digit") << "List index out of bounds (5"
                         << "List index out of bounds (5.";
  QTest::newRow("closing bracket sorts below") << "List index out of bounds (5)"
                                               << "List index out of bounds (5)";
  QTest::newRow("full stop") << "done."
                             << "done.";
  QTest::newRow("exclamation") << "oops!"
                               << "oops!";
  QTest::newRow("slash sorts above") << "path/"
                                     << "path/.";
  QTest::newRow("non-ASCII") << QString::fromUtf8("café") << QString::fromUtf8("café.");
  QTest::newRow("empty") << ""
                         << "";
}

void UnitsTest::messageWithFullStop() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(MessageWithFullStop(message), shown);
}

// A hint without a bar serves as both its short and its long part. Otherwise the first bar divides
// them, later bars belong to the long part, and a bar at the end gives an empty long part instead
// of repeating the short one.
void UnitsTest::splitHint_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("short_part");
  QTest::addColumn<QString>("long_part");
  QTest::newRow("one text") << "Add the URL..."
                            << "Add the URL..."
                            << "Add the URL...";
  QTest::newRow("two parts") << "short|long"
                             << "short"
                             << "long";
  QTest::newRow("first bar splits") << "a|b|c"
                                    << "a"
                                    << "b|c";
  QTest::newRow("ends with bar") << "tip|"
                                 << "tip"
                                 << "";
  QTest::newRow("empty") << ""
                         << ""
                         << "";
}

void UnitsTest::splitHint() {
  QFETCH(QString, text);
  QFETCH(QString, short_part);
  QFETCH(QString, long_part);
  QCOMPARE(SplitHint(text), (HintParts{short_part, long_part}));
}

void UnitsTest::longHintComesFromNearestParentWithAHint() {
  QWidget window;
  auto* panel = new QWidget(&window);
  auto* label = new QLabel(panel);
  auto* list = new QWidget(&window);
  SetHint(&window, QStringLiteral("the window|window long"));
  SetHint(panel, QStringLiteral("panel"));
  // Set as ready-made parts, so the long part is empty on purpose. A lookup that tested for empty
  // text instead of for a hint being set would climb on and return the window's text.
  SetHint(list, HintParts{QStringLiteral("#rows"), QString()});

  // The label has no hint of its own, so the search climbs to the panel, whose text has no bar and
  // so is its long part too.
  QCOMPARE(LongHintFor(label), QStringLiteral("panel"));
  QCOMPARE(LongHintFor(panel), QStringLiteral("panel"));
  QCOMPARE(LongHintFor(list), QString());  // has a hint, with an empty long part
  QCOMPARE(LongHintFor(&window), QStringLiteral("window long"));
  QCOMPARE(LongHintFor(nullptr), QString());

  // A window's hint does not come from whatever the window was placed in.
  QWidget outer;
  SetHint(&outer, QStringLiteral("outer"));
  // The Qt::Window flag makes this a top-level window although it has a parent, and the climb must
  // end there.
  QWidget inner_window(&outer, Qt::Window);
  QCOMPARE(LongHintFor(&inner_window), QString());
}

void UnitsTest::applyHintStyle_data() {
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("fixed_width");
  QTest::addColumn<int>("reshow");
  QTest::addColumn<int>("hide");
  QTest::newRow("fixed") << "#Name    : x"
                         << "Name    : x" << true << 200 << 20000;
  QTest::newRow("only the first mark goes") << "##x"
                                            << "#x" << true << 200 << 20000;
  QTest::newRow("normal") << "Doubleclick a preset to play it!"
                          << "Doubleclick a preset to play it!" << false << 0 << 2500;
  QTest::newRow("mark inside") << "a#b"
                               << "a#b" << false << 0 << 2500;
  QTest::newRow("empty") << ""
                         << "" << false << 0 << 2500;
}

// ApplyHintStyle edits the hint in place and fills in the timing, and its return value says
// whether the fixed-width font is wanted. The call therefore has to come before the checks on hint
// and info.
void UnitsTest::applyHintStyle() {
  QFETCH(QString, hint);
  QFETCH(QString, shown);
  QFETCH(bool, fixed_width);
  QFETCH(int, reshow);
  QFETCH(int, hide);
  HintTiming info;
  QCOMPARE(ApplyHintStyle(hint, info), fixed_width);
  QCOMPARE(hint, shown);
  QCOMPARE(info.reshow_timeout_ms, reshow);
  QCOMPARE(info.hide_timeout_ms, hide);
}

// The leading # is the mark that ApplyHintStyle strips to choose the fixed-width font, without
// which the padded colons would not line up. No Name is set here, so the Name line shows the URL.
void UnitsTest::stationHintLinesUpFiveValues() {
  TRadioPreset preset("http://radio.example:8000/jazz");
  preset.Genre = "Jazz";
  preset.BitRate = 128;
  preset.Metaint = 8192;
  QCOMPARE(StationHintText(&preset), QStringLiteral("#Name    : http://radio.example:8000/jazz\r"
                                                    "Genre   : Jazz\r"
                                                    "URL     : http://radio.example:8000/jazz\r"
                                                    "BitRate : 128 kbps\r"
                                                    "Metaint : 8192\r\r"
                                                    "Doubleclick a preset to play it!"));
  // With no station under the mouse there is no mark either, so this text gets the normal style.
  QCOMPARE(StationHintText(nullptr), QStringLiteral("Doubleclick a preset to play it!"));
}

// Bars and tags in a station's name must come through unchanged, neither split as hint parts nor
// dropped as markup.
void UnitsTest::stationHintKeepsServerTextWhole() {
  TRadioPreset preset("http://x/");
  preset.Name = "Rock | Pop <b>x</b>";
  preset.Genre = "\xE9t\xE9";  // Windows-1252 bytes, not UTF-8
  preset.Metaint = -1;
  const QString hint = StationHintText(&preset);
  QVERIFY(hint.startsWith(QStringLiteral("#Name    : Rock | Pop <b>x</b>\r")));
  QVERIFY(hint.contains(QString::fromUtf8("Genre   : été\r")));
  QVERIFY(hint.contains(QStringLiteral("Metaint : -1\r\r")));
}

// The genre sits at the right end and gets at most half the line, rounded down. The name gets what
// is left after a gap of 8 pixels, and no gap is taken when there is no genre.
void UnitsTest::shareLine_data() {
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("right");
  QTest::addColumn<int>("genre_wanted");
  QTest::addColumn<int>("name_width");
  QTest::addColumn<int>("genre_left");
  QTest::addColumn<int>("genre_width");
  // The info panel's line: 8 to 501, 493 pixels, of which the genre may take 246.
  QTest::newRow("no genre: the name has the whole line") << 8 << 501 << 0 << 493 << 501 << 0;
  // The genre starts at 501 - 100 = 401, and the name has 493 - 100 - 8 = 385.
  QTest::newRow("a short genre takes what it needs") << 8 << 501 << 100 << 385 << 401 << 100;
  QTest::newRow("exactly half") << 8 << 501 << 246 << 239 << 255 << 246;
  QTest::newRow("a long genre stops at half") << 8 << 501 << 900 << 239 << 255 << 246;
  // The line is 4 wide, so the genre gets 2 and starts at 10. The name would get 4 - 2 - 8 = -6
  // and is held at 0.
  QTest::newRow("no room for the gap") << 8 << 12 << 50 << 0 << 10 << 2;
  // The right end lies left of the start; the width counts as 0 and the genre's left edge stays at
  // 8 instead of going to 3.
  QTest::newRow("a line of no width") << 8 << 3 << 50 << 0 << 8 << 0;
}

void UnitsTest::shareLine() {
  QFETCH(int, left);
  QFETCH(int, right);
  QFETCH(int, genre_wanted);
  const SharedLine shared = ShareLine(left, right, genre_wanted);
  // QTEST compares with the current row's cell of that name, which is why the three expected
  // columns are not fetched above.
  QTEST(shared.name_width, "name_width");
  QTEST(shared.genre_left, "genre_left");
  QTEST(shared.genre_width, "genre_width");
}

void UnitsTest::carriageReturnsBecomeLineBreaks() {
  // A "\r\n" pair must give one break, not two, while "\r\r" keeps its blank line.
  QCOMPARE(WithLineBreaks(QStringLiteral("a\rb\r\nc\nd\r\re")), QStringLiteral("a\nb\nc\nd\n\ne"));
  QLabel label;
  label.setTextFormat(Qt::PlainText);
  label.setText(WithLineBreaks(QStringLiteral("one\rtwo")));
  const int one_line = QLabel(QStringLiteral("one")).sizeHint().height();
  // A taller size hint than a one-line label's shows that QLabel really breaks the line at the
  // converted character.
  QVERIFY(label.sizeHint().height() > one_line);
}

void UnitsTest::fontStandInsAreInstalledFacesOfTheSameKind() {
  const struct {
    QString family;
    FontKind kind;
  } cases[] = {
      {QStringLiteral("MS Sans Serif"), FontKind::Sans},
      {QStringLiteral("Verdana"), FontKind::Sans},
      {QStringLiteral("Courier New"), FontKind::Monospace},
      {QStringLiteral("No Such Face At All"), FontKind::Monospace},
      {QStringLiteral("No Such Face At All"), FontKind::Sans},
  };
  for (const auto& c : cases) {
    const QString family = InstalledFamilyFor(c.family, c.kind);
    QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(c.family + " -> " + family));
    const QFont font = PixelFont(c.family, c.kind, 11);
    // QFontInfo describes the face Qt actually matched, not the one requested, so a silent
    // substitution by Qt would show up here.
    const QFontInfo shown(font);
    QCOMPARE(shown.family(), family);
    QCOMPARE(shown.pixelSize(), 11);
    QCOMPARE(shown.fixedPitch(), c.kind == FontKind::Monospace);
  }
  // An installed face is used as it is.
  QCOMPARE(InstalledFamilyFor(QStringLiteral("DejaVu Sans"), FontKind::Sans), QStringLiteral("DejaVu Sans"));
  QCOMPARE(QFontInfo(PointFont(QStringLiteral("Courier New"), FontKind::Monospace, 8)).pointSize(), 8);
}

// The box is never shown; the checks read its picture and its count of drawings. The steps build
// on one another, since later expectations include columns left over from earlier passes.
void UnitsTest::spectrumStripKeepsWhatWasDrawn() {
  SpectrumBox box(nullptr);
  box.resize(8, 24);
  const QImage& picture = box.Picture();
  QCOMPARE(picture.size(), QSize(8, 24));
  const QRgb black = QColor(Qt::black).rgb();
  const QRgb yellow = QColor(255, 255, 0).rgb();
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 24; ++y) QCOMPARE(picture.pixel(x, y), black);

  // Column x shows heights[x-1]; column 0 is never drawn; heights clamp to the strip.
  const int first[] = {1, 24, 30, 0, -3, 12, 5, 9};
  box.DrawColumns(first, QColor(255, 255, 0));
  // Measures the yellow run up from the bottom of column x, and gives -1 if anything above it is
  // not black. It assumes a strip 24 high, so it is not used after the last resize.
  auto bar_height = [&](int x) {
    const QImage& picture = box.Picture();
    int h = 0;
    while (h < 24 && picture.pixel(x, 23 - h) == yellow) ++h;
    for (int y = 0; y < 24 - h; ++y) {
      if (picture.pixel(x, y) != black) return -1;  // not a bar on black
    }
    return h;
  };
  // The heights shift right by one column, 30 is cut to 24 and -3 becomes 0. The eighth height, 9,
  // would fall in column 8, outside a strip 8 wide, and is dropped.
  const int expected_first[] = {0, 1, 24, 24, 0, 0, 12, 5};
  for (int x = 0; x < 8; ++x) QCOMPARE(bar_height(x), expected_first[x]);

  // A shorter pass leaves the columns past it as they were.
  const int second[] = {2};
  box.DrawColumns(second, QColor(255, 255, 0));
  // Only column 1 changes, from 1 to 2.
  const int expected_second[] = {0, 2, 24, 24, 0, 0, 12, 5};
  for (int x = 0; x < 8; ++x) QCOMPARE(bar_height(x), expected_second[x]);

  // Growing keeps what fits and adds black.
  box.resize(10, 24);
  QCOMPARE(bar_height(6), 12);
  QCOMPARE(bar_height(9), 0);

  // The same drawing again changes nothing, so it paints nothing (the strip black while
  // nothing plays is drawn once, not at every pass); another colour, other heights or a
  // new size draw again.
  const int black_bars[] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  box.DrawColumns(black_bars, QColor(Qt::black));
  // The count is read after the first black pass, because that pass does change the picture; only
  // the repeats must leave it alone.
  const int drawings = box.Drawings();
  for (int pass = 0; pass < 5; ++pass) box.DrawColumns(black_bars, QColor(Qt::black));
  QCOMPARE(box.Drawings(), drawings);
  // Bars of height 0 look the same in yellow as in black, yet this counts as a new drawing: the
  // colour and heights asked for are compared, not the resulting pixels.
  box.DrawColumns(black_bars, QColor(255, 255, 0));
  QCOMPARE(box.Drawings(), drawings + 1);
  box.DrawColumns(second, QColor(255, 255, 0));
  QCOMPARE(box.Drawings(), drawings + 2);
  QCOMPARE(bar_height(1), 2);
  box.resize(10, 30);
  // Heights and colour are those of the pass before, so only the new size can account for the one
  // further drawing.
  box.DrawColumns(second, QColor(255, 255, 0));
  QCOMPARE(box.Drawings(), drawings + 3);
}

// Supplies main() with the application object that the widgets and fonts above need.
QTEST_MAIN(UnitsTest)
#include "units_test.moc"
