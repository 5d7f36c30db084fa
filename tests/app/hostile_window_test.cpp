// Hostile stations met through the window as a user meets them, against the real engine
// and the loopback test station (sound to SDL's dummy driver): type the URL, click Add,
// double-click the row and wait. The double-click returns at once; each row of the table
// ends in one "Error" box with its exact first two lines and a detail line that says what
// went wrong; the window is then idle, takes a new URL through the edit box and plays a
// good station. Each row runs as a test of its own; the time from the double-click to the
// box is printed, and bounded only generously.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>

#include "app/label.h"
#include "gui_support.h"
#include "test_station.h"
#include "tls_test_server.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// In the fault column, besides the station's own faults:
constexpr int kRefused = -1;     // a closed local port, no station at all
constexpr int kSelfSigned = -2;  // a good station behind TLS with a self-signed certificate

const QString kIdleText = QStringLiteral("I'm just sitting here, doing nothing, being idle...");
const QString kNoStation = QStringLiteral("[No station is active]");

QString BoxStart(int code, const char* text) {
  return QStringLiteral("Unable to play this station:\n%1: %2\n").arg(code).arg(QLatin1String(text));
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
  // The box's first two lines, and a pattern its third line, the detail, matches whole.
  QTest::addColumn<QString>("box_start");
  QTest::addColumn<QString>("detail");
  // Generous: the box has long come by then unless something hangs.
  QTest::addColumn<int>("bound_seconds");

  const QString network = BoxStart(31, "no internet connection could be opened");
  // The row names are read by the build as well: each becomes a test of its own.
  QTest::newRow("refused") << kRefused << network
                           << QStringLiteral("Connection refused by 127\\.0\\.0\\.1:\\d+\\.") << 5;
  QTest::newRow("not-found") << static_cast<int>(test::Fault::NotFound) << BoxStart(2, "can't open the file")
                             << QStringLiteral("The server answered 404 Not Found\\.") << 5;
  QTest::newRow("self-signed")
      << kSelfSigned << network
      << QStringLiteral("The server's certificate is not trusted \\(self-signed certificate\\)\\.") << 5;
  // The head trickles in; the transfer gives up at its idle limit of 10 s.
  QTest::newRow("one-byte-per-second") << static_cast<int>(test::Fault::OneBytePerSecond) << network
                                       << QStringLiteral("No audio arrived for 10 seconds\\.") << 25;
  // Headers at once, then a byte a second: never enough for audio within 10 s.
  QTest::newRow("no-audio") << static_cast<int>(test::Fault::OneBytePerSecondBody) << network
                            << QStringLiteral("No audio arrived for 10 seconds\\.") << 25;
  QTest::newRow("html-page") << static_cast<int>(test::Fault::HtmlPage) << BoxStart(6, "unsupported format")
                             << QStringLiteral("The server sent text/html, which is not audio\\.") << 12;
  QTest::newRow("redirect-to-file")
      << static_cast<int>(test::Fault::RedirectToFile) << BoxStart(2, "can't open the file")
      << QStringLiteral("The server redirected to a file: address, which is not followed\\.") << 5;
}

void HostileWindowTest::userMeetsAHostileStation() {
  QFETCH(int, fault);
  QFETCH(QString, box_start);
  QFETCH(QString, detail);
  QFETCH(int, bound_seconds);

  std::optional<test::TestStation> hostile;
  std::optional<test::TlsTestServer> tls;
  QString url;
  if (fault == kRefused) {
    url = RefusedLocalUrl();
  } else if (fault == kSelfSigned) {
    hostile.emplace();
    tls.emplace(hostile->port());
    url = QString::fromStdString(tls->url());
  } else {
    test::StationConfig config;
    config.fault = static_cast<test::Fault>(fault);
    hostile.emplace(config);
    url = QString::fromStdString(hostile->url());
  }

  BoxWatcher boxes;
  PresetFolder folder;
  std::unique_ptr<TfrmMain> window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  StationListView& list = *ui.lstvwStations;

  TypeAndAdd(*window, url);
  QCOMPARE(Rows(list), QStringList{url + QStringLiteral("|0 kbps")});

  // Double-click: the handler returns at once, and the box comes when the engine knows.
  // What the handler left is read by a slot connected after the window's, so it runs the
  // moment the handler returns: QTest's click may go on to run queued events itself, and a
  // station on loopback can fail that quickly.
  PanelPaintWatcher paints(ui.stsbrMain);
  QElapsedTimer clock;
  struct AfterHandler {
    bool ran = false;
    qint64 returned_ms = 0;
    engine::PlayerState state = engine::PlayerState::Idle;
    size_t boxes = 0;
    Qt::CursorShape cursor = Qt::ArrowCursor;
  } after;
  const QMetaObject::Connection watch = QObject::connect(&list, &StationListView::dblClicked, [&] {
    after = {true, clock.elapsed(), window->Snapshot().state, boxes.Boxes().size(), window->cursor().shape()};
  });
  clock.start();
  DoubleClickRow(list, 0);
  QObject::disconnect(watch);
  QVERIFY(after.ran);
  const qint64 returned_ms = after.returned_ms;
  // A station on loopback can fail before the handler has returned (the engine's thread
  // is that quick), but its outcome is only an event queued for the window: nothing of it
  // has been shown yet.
  QVERIFY2(after.state == engine::PlayerState::Connecting || after.state == engine::PlayerState::Failed,
           qPrintable(QString::number(static_cast<int>(after.state))));
  QCOMPARE(after.boxes, size_t{0});
  QCOMPARE(after.cursor, Qt::BusyCursor);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{1}, bound_seconds * 1000);
  const qint64 box_ms = clock.elapsed();
  qInfo("%s: the double-click returned after %lld ms, the box came after %lld ms", QTest::currentDataTag(),
        returned_ms, box_ms);

  const PanelPaintWatcher::PanelPaint* opening = paints.FirstWith(QStringLiteral("Opening"));
  QVERIFY(opening != nullptr);
  QCOMPARE(opening->panel1, QStringLiteral("Opening new connection with ") + url);
  const BoxWatcher::ShownBox& box = boxes.Boxes()[0];
  QCOMPARE(box.caption, QStringLiteral("Error"));
  QVERIFY2(box.text.startsWith(box_start), qPrintable(box.text));
  const QString detail_line = box.text.mid(box_start.size());
  QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(detail)).match(detail_line).hasMatch(),
           qPrintable(detail_line));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
  // The station was asked once; a redirect to file:// was not followed anywhere; behind
  // the refused certificate nothing was asked at all.
  if (tls)
    QCOMPARE(hostile->connections(), 0);
  else if (hostile)
    QCOMPARE(hostile->connections(), 1);

  // Idle: no stream, the failed preset active, nothing learned from it.
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Failed);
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
  QCOMPARE(QString::fromStdString(window->ActivePreset()->URL), good_url);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), QStringLiteral("Tone - First"), 10000);
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Playing);
  QCOMPARE(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"));
  QTRY_COMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("You are enjoying music!"));
  if (tls)
    QCOMPARE(hostile->connections(), 0);
  else if (hostile)
    QCOMPARE(hostile->connections(), 1);

  QVERIFY(window->close());
  QCOMPARE(boxes.Boxes().size(), size_t{1});
}

QTEST_MAIN(HostileWindowTest)
#include "hostile_window_test.moc"
