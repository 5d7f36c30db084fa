// The station list's pop-up hint and status panel 0, with the pointer moved over the
// window as a user moves it: the fixed-width hint over a row, renewed and following the
// pointer; the normal hint over the empty area with its default timing; server text shown
// as typed; and the long hints of the controls in panel 0.

#include <QCursor>
#include <QFontInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "app/fonts.h"
#include "app/hints.h"
#include "app/label.h"
#include "app/station_list.h"
#include "app/station_tooltip.h"
#include "app/status_bar.h"
#include "app/status_display.h"
#include "gui_support.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

const QString kJazzHint = QStringLiteral(
    "Name    : http://radio.example:8000/jazz\r"
    "Genre   : Jazz\r"
    "URL     : http://radio.example:8000/jazz\r"
    "BitRate : 128 kbps\r"
    "Metaint : 8192\r\r"
    "Doubleclick a preset to play it!");

const QByteArray kPresetFile =
    "[General]\nCount=2\n"
    "[Preset 0]\nURL=http://radio.example:8000/jazz\nName=\nGenre=Jazz\nBitRate=128\n"
    "Metaint=8192\n"
    "[Preset 1]\nURL=http://second.example/\nName=Second\nGenre=Pop\nBitRate=64\n"
    "Metaint=16000\n";

}  // namespace

class StationTooltipTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void init() {
    folder_ = std::make_unique<PresetFolder>();
    folder_->Write(kPresetFile);
    window_ = OpenWindow(folder_->ini);
    window_->move(0, 0);  // the whole window on the screen, so hints are not pushed aside
    QVERIFY(Activate(window_.get()));
    Hover(Ui().edtNewStation, QPoint(5, 5));
  }
  void cleanup() {
    window_.reset();
    folder_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void showsTheFixedWidthHintOverARow();
  void renewsTheHintAndFollowsThePointer();
  void showsTheNormalHintOverTheEmptyAreaOnce();
  void showsServerTextAsTyped();
  void showsLongHintsInStatusPanel0_data();
  void showsLongHintsInStatusPanel0();

 private:
  const TfrmMainUi& Ui() const { return window_->Ui(); }
  StationListView* List() const { return Ui().lstvwStations; }
  TooltipWindow* Hint() const { return window_->HintWindow(); }
  QPoint RowPoint(int row, int dx = 0) const {
    const QRect rect = List()->visualItemRect(List()->topLevelItem(row));
    return QPoint(rect.left() + 20 + dx, rect.center().y());
  }
  QPoint EmptyPoint() const { return QPoint(40, List()->viewport()->height() - 20); }
  void CheckFixedWidthFont() const {
    const QFontInfo font(Hint()->font());
    QCOMPARE(font.family(), InstalledFamilyFor(QStringLiteral("Courier New"), FontKind::Monospace));
    QCOMPARE(font.pointSize(), 8);
    QVERIFY(font.fixedPitch());
  }
  void CheckNormalFont() const {
    QCOMPARE(Hint()->font(), window_->font());
    QCOMPARE(QFontInfo(Hint()->font()).pixelSize(), 11);
  }
  // The hint window's top left corner is just below the pointer, or as near to it as the
  // screen's right edge lets it be.
  void CheckBelowPointer() const {
    const QPoint pointer = QCursor::pos();
    const QRect hint = Hint()->geometry();
    QVERIFY(hint.top() > pointer.y() && hint.top() <= pointer.y() + 32);
    const int screen_right = Hint()->screen()->availableGeometry().right();
    QVERIFY(qAbs(hint.left() - pointer.x()) <= 8 ||
            (hint.right() == screen_right && hint.left() < pointer.x()));
  }

  BoxWatcher boxes_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void StationTooltipTest::showsTheFixedWidthHintOverARow() {
  QCOMPARE(List()->topLevelItem(0)->text(0), QStringLiteral("http://radio.example:8000/jazz"));
  Hover(List()->viewport(), RowPoint(0));
  QTRY_VERIFY(Hint()->isVisible());
  QCOMPARE(Hint()->HintText(), kJazzHint);  // the "#" is not shown
  CheckFixedWidthFont();
  CheckBelowPointer();

  // Each carriage return is a line break, and the values start in one column.
  QCOMPARE(Hint()->textFormat(), Qt::PlainText);
  const QStringList lines = Hint()->text().split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 7);
  for (int line = 0; line < 5; ++line) QCOMPARE(lines[line].indexOf(QLatin1String(": ")), 8);
  QCOMPARE(lines[5], QString());
  const QFontMetrics metrics(Hint()->font());
  QVERIFY(Hint()->height() >= 7 * metrics.height());
  QVERIFY(Hint()->width() >= metrics.horizontalAdvance(lines[0]));

  // Leaving the list hides it at once.
  Hover(Ui().edtNewStation, QPoint(5, 5));
  QVERIFY(!Hint()->isVisible());
}

void StationTooltipTest::renewsTheHintAndFollowsThePointer() {
  Hover(List()->viewport(), RowPoint(0));
  QTRY_VERIFY(Hint()->isVisible());
  // On to the next row: the next renewal shows that row, at the pointer.
  Hover(List()->viewport(), RowPoint(1, 30));
  QTRY_VERIFY(Hint()->HintText().startsWith(QLatin1String("Name    : Second\r")));
  QVERIFY(Hint()->HintText().contains(QLatin1String("Genre   : Pop\r")));
  QVERIFY(Hint()->HintText().contains(QLatin1String("Metaint : 16000\r")));
  QTRY_VERIFY(Hint()->geometry().top() > QCursor::pos().y());
  CheckBelowPointer();
  CheckFixedWidthFont();

  // While renewed it does not go away by itself, well past the normal hide time.
  QTest::qWait(3200);  // it does not go: only time going by can show it
  QVERIFY(Hint()->isVisible());
  QVERIFY(Hint()->HintText().startsWith(QLatin1String("Name    : Second\r")));

  // Over the empty area the next renewal turns it into the normal hint, which then goes.
  Hover(List()->viewport(), EmptyPoint());
  QTRY_COMPARE(Hint()->HintText(), QStringLiteral("Doubleclick a preset to play it!"));
  CheckNormalFont();
  QTRY_VERIFY_WITH_TIMEOUT(!Hint()->isVisible(), 8000);
}

void StationTooltipTest::showsTheNormalHintOverTheEmptyAreaOnce() {
  Hover(List()->viewport(), EmptyPoint());
  QTRY_VERIFY(Hint()->isVisible());
  QCOMPARE(Hint()->HintText(), QStringLiteral("Doubleclick a preset to play it!"));
  CheckNormalFont();
  CheckBelowPointer();
  QTRY_VERIFY_WITH_TIMEOUT(!Hint()->isVisible(), 8000);

  // Gone for good until the pointer leaves the list and comes back, rows included.
  Hover(List()->viewport(), RowPoint(0));
  QTest::qWait(900);  // past when it would show: only time going by can show it does not
  QVERIFY(!Hint()->isVisible());
  Hover(Ui().edtNewStation, QPoint(5, 5));
  Hover(List()->viewport(), RowPoint(0));
  QTRY_VERIFY(Hint()->isVisible());
  QCOMPARE(Hint()->HintText(), kJazzHint);
  CheckFixedWidthFont();

  // After a fixed-width hint the next normal one is back in the window's font.
  Hover(Ui().edtNewStation, QPoint(5, 5));
  Hover(List()->viewport(), EmptyPoint());
  QTRY_VERIFY(Hint()->isVisible());
  CheckNormalFont();
}

void StationTooltipTest::showsServerTextAsTyped() {
  // Names as a server could send them: markup, an image, line breaks, a "|".
  TPresets& presets = *window_->Presets();
  TRadioPreset* preset = presets.Add("http://markup.example/");
  preset->Name = "<img src=\"/dev/zero\"> <b>x</b> | &amp;";
  preset->Genre = "a\rb";
  FillListView(presets, *List());
  int row = 0;
  while (PresetOfRow(presets, *List(), row) != preset) ++row;
  QCOMPARE(List()->topLevelItem(row)->text(0), QStringLiteral("<img src=\"/dev/zero\"> <b>x</b> | &amp;"));

  Hover(List()->viewport(), RowPoint(row));
  QTRY_VERIFY(Hint()->isVisible());
  QCOMPARE(Hint()->textFormat(), Qt::PlainText);
  QVERIFY(
      Hint()->HintText().startsWith(QStringLiteral("Name    : <img src=\"/dev/zero\"> <b>x</b> | &amp;\r")));
  QVERIFY(Hint()->text().contains(QLatin1String("Genre   : a\nb\n")));
  // The whole text is the pop-up part; panel 0 stays blank over the list.
  QCOMPARE(Ui().stsbrMain->PanelText(0), QString());

  // Labels show captions as typed too, the station's on its one line.
  Ui().lblStation->SetCaption(QStringLiteral("<b>x</b>\rline two"));
  QCOMPARE(Ui().lblStation->textFormat(), Qt::PlainText);
  QCOMPARE(Ui().lblStation->text(), QStringLiteral("<b>x</b> line two"));
}

void StationTooltipTest::showsLongHintsInStatusPanel0_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("hint");
  QTest::newRow("memo") << "mRawData"
                        << "Info about the station that's currectly playing...";
  QTest::newRow("label without hint") << "lblNowPlaying"
                                      << "";
  QTest::newRow("station label") << "lblStation"
                                 << "Name of the station that currectly plays...";
  QTest::newRow("genre label") << "lblGenre"
                               << "This is the genre of the playing station...";
  QTest::newRow("title label") << "lblPlaying"
                               << "The song you hear right now...";
  QTest::newRow("time label") << "lblTime"
                              << "The time you are already listening to this station...";
  QTest::newRow("cpu label") << "lblCPUUsage"
                             << "Does BASS swallow up my CPU? Nope! It doesn't :D...";
  QTest::newRow("spectrum") << "pntbxSpectrum"
                            << "A nice little spectrum to see what u hear :)...";
  QTest::newRow("panel itself") << "pnlInfo"
                                << "";
  QTest::newRow("edit box") << "edtNewStation"
                            << "Enter a sonavire (shoutcast) station here and click add, then "
                               "doubleclick it in the preset box to start listening!";
  QTest::newRow("button") << "btnAdd"
                          << "Add the entered URL to the preset list (auto save)...";
  QTest::newRow("station list") << "lstvwStations"
                                << "";
  QTest::newRow("status bar") << "stsbrMain"
                              << "";
}

void StationTooltipTest::showsLongHintsInStatusPanel0() {
  QFETCH(QString, name);
  QFETCH(QString, hint);
  // From the memo, whose hint panel 0 shows first, to the control.
  QPlainTextEdit* memo = Ui().mRawData;
  Hover(memo->viewport(), QPoint(20, 20));
  QTRY_COMPARE(Ui().stsbrMain->PanelText(0),
               QStringLiteral("Info about the station that's currectly playing..."));
  // The memo's scroll bar has no hint of its own: the memo's is shown.
  Hover(memo->verticalScrollBar(), QPoint(5, 40));
  QCOMPARE(Ui().stsbrMain->PanelText(0),
           QStringLiteral("Info about the station that's currectly playing..."));

  QWidget* control = window_->findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  if (name == QLatin1String("lblGenre")) {
    // Empty, and so without width, while no station plays: given a genre as a playing
    // station would, with no status pass to take it away again.
    Ui().tmrStreamTags->stop();
    Ui().lblGenre->SetCaption(QStringLiteral("Jazz"));
    PlaceNameAndGenre(Ui());
  }
  QPoint point = QPoint(4, control->height() / 2);
  if (name == QLatin1String("pnlInfo")) {
    point = QPoint(250, 75);  // between the labels
    QCOMPARE(control->childAt(point), nullptr);
  }
  Hover(control, point);
  QTRY_COMPARE(Ui().stsbrMain->PanelText(0), hint);
  QCOMPARE(Ui().aplctnvntsMain->Hint(), hint);
}

QTEST_MAIN(StationTooltipTest)
#include "station_tooltip_test.moc"
