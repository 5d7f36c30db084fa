// Hostile stations met through the window as a user meets them, against the real engine
// and the loopback test station (sound to SDL's dummy driver): type the URL, click Add,
// double-click the row and wait. Each row of the table ends in one "Error" box with its
// exact text; the window is then idle, takes a new URL through the edit box and plays a
// good station. Each row runs as a test of its own; the time from the double-click to the
// box is printed, and bounded only generously.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <optional>

#include "app/label.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr int kRefused = -1;  // in the fault column: a closed local port, no station at all

const QString kIdleText = QStringLiteral("I'm just sitting here, doing nothing, being idle...");
const QString kNoStation = QStringLiteral("[No station is active]");

QString BoxText(int code, const char* text) {
  return QStringLiteral("Unable to play this station:\n%1: %2").arg(code).arg(QLatin1String(text));
}

}  // namespace

class HostileWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void userMeetsAHostileStation_data();
  void userMeetsAHostileStation();
};

void HostileWindowTest::userMeetsAHostileStation_data() {
  QTest::addColumn<int>("fault");
  QTest::addColumn<QString>("box_text");
  // Generous: the double-click has long returned by then unless something hangs.
  QTest::addColumn<int>("bound_seconds");

  // The row names are read by the build as well: each becomes a test of its own.
  QTest::newRow("refused") << kRefused << BoxText(31, "no internet connection could be opened") << 5;
  QTest::newRow("not-found") << static_cast<int>(test::Fault::NotFound)
                             << BoxText(2, "can't open the file") << 5;
  // The head trickles in; the transfer gives up at its idle limit of 10 s.
  QTest::newRow("one-byte-per-second") << static_cast<int>(test::Fault::OneBytePerSecond)
                                       << BoxText(31, "no internet connection could be opened")
                                       << 25;
  QTest::newRow("html-page") << static_cast<int>(test::Fault::HtmlPage)
                             << BoxText(6, "unsupported format") << 12;
  QTest::newRow("redirect-to-file") << static_cast<int>(test::Fault::RedirectToFile)
                                    << BoxText(2, "can't open the file") << 5;
}

void HostileWindowTest::userMeetsAHostileStation() {
  QFETCH(int, fault);
  QFETCH(QString, box_text);
  QFETCH(int, bound_seconds);

  std::optional<test::TestStation> hostile;
  QString url;
  if (fault == kRefused) {
    url = RefusedLocalUrl();
  } else {
    test::StationConfig config;
    config.fault = static_cast<test::Fault>(fault);
    hostile.emplace(config);
    url = QString::fromStdString(hostile->url());
  }

  TBoxWatcher boxes;
  TPresetFolder folder;
  std::unique_ptr<TfrmMain> window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  TStationListView& list = *ui.lstvwStations;

  TypeAndAdd(*window, url);
  QCOMPARE(Rows(list), QStringList{url + QStringLiteral("|0 kbps")});

  // Double-click and wait: the handler returns once the box has been seen and closed.
  TPanelPaintWatcher paints(ui.stsbrMain);
  QElapsedTimer clock;
  clock.start();
  DoubleClickRow(list, 0);
  const qint64 returned_ms = clock.elapsed();
  qInfo("%s: the double-click returned after %lld ms", QTest::currentDataTag(), returned_ms);

  const TPanelPaintWatcher::TPaint* opening = paints.FirstWith(QStringLiteral("Opening"));
  QVERIFY(opening != nullptr);
  QCOMPARE(opening->panel1, QStringLiteral("Opening new connection with ") + url);
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  const TBoxWatcher::TBox& box = boxes.Boxes()[0];
  QCOMPARE(box.caption, QStringLiteral("Error"));
  QCOMPARE(box.text, box_text);
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY2(returned_ms <= bound_seconds * 1000LL,
           qPrintable(QStringLiteral("the box came only after %1 ms").arg(returned_ms)));
  // The station was asked once; a redirect to file:// was not followed anywhere.
  if (hostile) QCOMPARE(hostile->connections(), 1);

  // Idle: no stream, the failed preset active, nothing learned from it.
  QCOMPARE(window->StreamHandle(), 0u);
  QVERIFY(window->ActivePreset() != nullptr);
  QCOMPARE(QString::fromStdString(window->ActivePreset()->URL), url);
  QTRY_COMPARE(ui.stsbrMain->PanelText(1), kIdleText);
  QCOMPARE(ui.lblPlaying->Caption(), kNoStation);
  QCOMPARE(ui.lblStation->Caption(), QString());
  QCOMPARE(ui.lblGenre->Caption(), QString());
  QCOMPARE(ui.lblTime->Caption(), QStringLiteral("[00:00:00]"));
  QCOMPARE(ui.mRawData->toPlainText(), QString());
  QCOMPARE(Rows(list), QStringList{url + QStringLiteral("|0 kbps")});

  // Responsive: a good station typed in, added and double-clicked plays.
  test::TestStation good;
  const QString good_url = QString::fromStdString(good.url());
  TypeAndAdd(*window, good_url);
  QCOMPARE(list.topLevelItemCount(), 2);
  const int good_row = RowOf(list, good_url);
  QVERIFY(good_row >= 0);
  DoubleClickRow(list, good_row);
  QVERIFY(window->StreamHandle() != 0);
  QCOMPARE(QString::fromStdString(window->ActivePreset()->URL), good_url);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), QStringLiteral("Tone - First"), 10000);
  QCOMPARE(ui.lblStation->Caption(), QStringLiteral(" Sonavire Test Station"));
  QTRY_COMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("You are enjoying music!"));
  if (hostile) QCOMPARE(hostile->connections(), 1);

  QVERIFY(window->close());
  QCOMPARE(boxes.Boxes().size(), size_t{1});
}

QTEST_MAIN(HostileWindowTest)
#include "hostile_window_test.moc"
