// A station that connects slowly, or never, met through the window as a user meets it,
// against the real engine and loopback test stations (sound to SDL's dummy driver). The
// window keeps answering while it connects: the labels are idle and the strip black at
// once, a double-click on another station takes over, and a close is immediate, for the
// window and for the whole process, and SIGTERM closes it as a close does. Times are
// printed, and bounded only generously.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/application.h"
#include "app/label.h"
#include "app/spectrum_box.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

const QString kIdleTitle = QStringLiteral("[No station is active]");
constexpr QRgb kYellow = 0xFFFFFF00;

bool HasYellow(const QImage& picture) {
  for (int x = 0; x < picture.width(); ++x)
    for (int y = 0; y < picture.height(); ++y)
      if (picture.pixel(x, y) == kYellow) return true;
  return false;
}

test::StationConfig NeverAnswering() {
  test::StationConfig config;
  config.fault = test::Fault::NeverAnswers;
  return config;
}

// The child's part of the process tests: the window on ini, url added and double-clicked;
// once it connects, "closing" is printed and the window closed as a user closes it (or,
// with by_signal, "ready" is printed and the parent sends SIGTERM); the program then ends
// as the real one does, by leaving the event loop.
int RunChild(const QString& ini, const QString& url, bool by_signal) {
  TfrmMain window([ini] { return ini; });
  window.show();
  TypeAndAdd(window, url);
  DoubleClickRow(*window.Ui().lstvwStations, 0);
  if (by_signal) {
    std::printf("ready\n");
    std::fflush(stdout);
    return RunMainWindow(window);
  }
  // How long the window stays up first; 500 ms unless SONAVIRE_CHILD_CLOSE_MS says.
  const int close_after = qEnvironmentVariableIsSet("SONAVIRE_CHILD_CLOSE_MS")
                              ? qEnvironmentVariableIntValue("SONAVIRE_CHILD_CLOSE_MS")
                              : 500;
  QTimer::singleShot(close_after, &window, [&window] {
    if (window.Snapshot().state != engine::PlayerState::Connecting) QCoreApplication::exit(3);
    std::printf("closing\n");
    std::fflush(stdout);
    window.close();
  });
  return RunMainWindow(window);
}

// Starts this program as a child running RunChild; its stderr goes to ours.
void StartChild(QProcess& child, const char* mode, const QString& ini, const std::string& url) {
  child.setProgram(QCoreApplication::applicationFilePath());
  child.setArguments({QLatin1String(mode), ini, QString::fromStdString(url)});
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start();
}

}  // namespace

class ConnectingStationTest : public QObject {
  Q_OBJECT
 private slots:
  void whileConnectingTheLabelsAreIdleAndTheStripBlack();
  void aDoubleClickOnAnotherStationTakesOver();
  void closeWhileConnectingIsImmediate();
  void closeEndsTheProcessPromptly();
  void aTermSignalSavesAndQuitsAsACloseDoes();

 private:
  BoxWatcher boxes_;
};

void ConnectingStationTest::whileConnectingTheLabelsAreIdleAndTheStripBlack() {
  test::TestStation good;
  test::TestStation silent(NeverAnswering());
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  const TfrmMainUi& ui = window->Ui();
  const QString good_url = QString::fromStdString(good.url());
  const QString silent_url = QString::fromStdString(silent.url());
  TypeAndAdd(*window, good_url);
  TypeAndAdd(*window, silent_url);

  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, good_url));
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), QStringLiteral("Tone - First"), 10000);
  QTRY_VERIFY(HasYellow(ui.pntbxSpectrum->Picture()));
  QTRY_VERIFY(ui.lblTime->Caption() != QStringLiteral("[00:00:00]"));
  QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);

  // The moment the double-click returns, the old station has stopped and nothing of it
  // shows; the pointer says something is under way.
  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, silent_url));
  const QString time_shown = ui.lblTime->Caption();
  const auto expect_connecting_look = [&] {
    QCOMPARE(window->Snapshot().state, engine::PlayerState::Connecting);
    QCOMPARE(ui.lblStation->Caption(), QString());
    QCOMPARE(ui.lblGenre->Caption(), QString());
    QCOMPARE(ui.lblPlaying->Caption(), kIdleTitle);
    QCOMPARE(ui.mRawData->toPlainText(), QString());
    QVERIFY(!HasYellow(ui.pntbxSpectrum->Picture()));
    QCOMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("Opening new connection with ") + silent_url);
    QCOMPARE(window->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(ui.lblTime->Caption(), time_shown);  // the time heard stays
  };
  expect_connecting_look();
  if (QTest::currentTestFailed()) return;
  // It stays so over several status passes, and the old station's connection closes.
  QTRY_COMPARE(good.open_connections(), 0);
  QTest::qWait(1200);  // two status passes leave it: only letting them run can show it
  expect_connecting_look();
  QVERIFY(boxes_.Boxes().empty());
  QVERIFY(window->close());
}

void ConnectingStationTest::aDoubleClickOnAnotherStationTakesOver() {
  test::TestStation silent(NeverAnswering());
  test::TestStation good;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  const TfrmMainUi& ui = window->Ui();
  const QString silent_url = QString::fromStdString(silent.url());
  const QString good_url = QString::fromStdString(good.url());
  TypeAndAdd(*window, silent_url);
  TypeAndAdd(*window, good_url);

  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, silent_url));
  QTRY_COMPARE(silent.open_connections(), 1);  // asked, and waiting for an answer

  // While it waits, the user double-clicks another station: it plays, and the first
  // attempt is given up (its connection closed), with no error box for it.
  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, good_url));
  QCOMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("Opening new connection with ") + good_url);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), QStringLiteral("Tone - First"), 10000);
  QCOMPARE(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"));
  QCOMPARE(QString::fromStdString(window->ActivePreset()->URL), good_url);
  QTRY_COMPARE(silent.open_connections(), 0);
  QCOMPARE(silent.connections(), 1);
  QTRY_COMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("You are enjoying music!"));
  QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
  QTest::qWait(600);  // no box comes: only time going by can show it
  QVERIFY(boxes_.Boxes().empty());
  QVERIFY(window->close());
}

void ConnectingStationTest::closeWhileConnectingIsImmediate() {
  test::TestStation silent(NeverAnswering());
  PresetFolder folder;
  const std::set<std::string> before = ThreadIds();
  auto window = OpenWindow(folder.ini);
  const QString url = QString::fromStdString(silent.url());
  TypeAndAdd(*window, url);
  DoubleClickRow(*window->Ui().lstvwStations, 0);
  QTRY_COMPARE(silent.open_connections(), 1);

  QElapsedTimer clock;
  clock.start();
  QVERIFY(window->close());
  const qint64 close_ms = clock.elapsed();
  qInfo("closing the window while it connects took %lld ms", close_ms);
  QVERIFY2(close_ms < 1000, qPrintable(QString::number(close_ms)));
  QVERIFY(!window->isVisible());
  QVERIFY(!window->HasSoundOutput());
  // The presets were saved, the connection is given up, no engine thread is left.
  QVERIFY(folder.Read().contains(url.toUtf8()));
  QTRY_COMPARE(silent.open_connections(), 0);
  // A joined thread can stay listed for a moment, until the kernel has reaped it.
  QTRY_COMPARE(NewThreads(before).join(QStringLiteral(", ")), QString());
  QVERIFY(boxes_.Boxes().empty());
}

void ConnectingStationTest::closeEndsTheProcessPromptly() {
  test::TestStation silent(NeverAnswering());
  PresetFolder folder;
  QProcess child;
  StartChild(child, "--child", folder.ini, silent.url());
  QVERIFY(child.waitForStarted());
  QElapsedTimer clock;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        if (child.canReadLine() && child.readLine().startsWith("closing")) clock.start();
        return clock.isValid() || child.state() == QProcess::NotRunning;
      }(),
      10000);
  QVERIFY2(clock.isValid(), "the child never closed its window");
  // waitForFinished is false for a child that has ended already, as one that has no sound
  // device to close may have by now.
  QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(5000));
  const qint64 exit_ms = clock.elapsed();
  qInfo("the process ended %lld ms after its window was closed while connecting", exit_ms);
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  QVERIFY2(exit_ms < 2000, qPrintable(QString::number(exit_ms)));
  QVERIFY(folder.Read().contains(QByteArray::fromStdString(silent.url())));
  QTRY_COMPARE(silent.open_connections(), 0);
}

void ConnectingStationTest::aTermSignalSavesAndQuitsAsACloseDoes() {
  test::TestStation silent(NeverAnswering());
  PresetFolder folder;
  QProcess child;
  StartChild(child, "--child-signal", folder.ini, silent.url());
  QVERIFY(child.waitForStarted());
  bool ready = false;  // QTRY evaluates its condition once more at the end: keep what was read
  QTRY_VERIFY_WITH_TIMEOUT(ready = ready || (child.canReadLine() && child.readLine().startsWith("ready")),
                           10000);
  QTRY_COMPARE(silent.open_connections(), 1);
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
  QVERIFY(child.waitForFinished(5000));
  qInfo("the process ended %lld ms after SIGTERM", clock.elapsed());
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);  // not killed by the signal
  QCOMPARE(child.exitCode(), 0);
  QVERIFY(folder.Read().contains(QByteArray::fromStdString(silent.url())));
  QTRY_COMPARE(silent.open_connections(), 0);
}

int main(int argc, char** argv) {
  Application application(argc, argv);
  application.setAttribute(Qt::AA_Use96Dpi, true);
  if (argc == 4 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-signal") == 0))
    return RunChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                    std::strcmp(argv[1], "--child-signal") == 0);
  ConnectingStationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "connecting_station_test.moc"
