// The sleep inhibitor through the real window: with python3-dbusmock's logind on the
// system bus (the session bus of dbus-run-session, standing in for it), a playing station
// holds one lock ("sleep:idle", "Sonavire", the station's name, "block"); stopping
// releases it (the mock drops an inhibitor when its descriptor closes), playing again
// takes it again, and the program's end releases it. Without logind it plays, holds
// nothing and says nothing.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <memory>

#include "app/desktop_link.h"
#include "app/label.h"
#include "bus_support.h"
#include "desktop/sleep_inhibitor.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;
using namespace sonavire::desktop::testing;

class SleepInhibitorStationTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void holdsALockWhilePlaying();
  void playsQuietlyWithoutLogind();
};

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
constexpr const char* kStationName = "Sleepless Tones";

QStringList Inhibitors() { return LogindInhibitors(); }

const QStringList kOurLock{QStringLiteral("sleep:idle|Sonavire|Sleepless Tones|block")};

test::StationConfig Station() {
  test::StationConfig config;
  config.name = kStationName;
  return config;
}

// The station in the list under its own name, so the lock names it from the start.
void WritePresets(const PresetFolder& folder, const test::TestStation& station) {
  folder.Write("[General]\nCount=1\n[Preset 0]\nURL=" + QByteArray::fromStdString(station.url()) +
               "\nName=" + QByteArray(kStationName) + "\n");
}

bool Plays(const TfrmMain& window) {
  return window.NowPlaying().status == desktop::PlaybackStatus::Playing &&
         window.Ui().lblStation->Caption() == QLatin1String(kStationName);
}

}  // namespace

void SleepInhibitorStationTest::initTestCase() { UseSessionBusAsSystemBus(); }

void SleepInhibitorStationTest::holdsALockWhilePlaying() {
  DbusMock logind(QStringLiteral("logind"), kLogind);
  QVERIFY(logind.Ready());
  QCOMPARE(Inhibitors(), QStringList());
  test::TestStation station(Station());
  PresetFolder folder;
  WritePresets(folder, station);
  BoxWatcher boxes;
  auto window = OpenWindow(folder.ini);
  auto link = std::make_unique<DesktopLink>(*window, nullptr);
  QVERIFY(Activate(window.get()));
  QVERIFY(!link->Inhibitor().Held());

  DoubleClickRow(*window->Ui().lstvwStations, 0);
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), kOurLock, 10000);
  QTRY_VERIFY(link->Inhibitor().Held());
  QTRY_VERIFY_WITH_TIMEOUT(Plays(*window), 10000);
  // Titles come and go while it plays: still the one lock.
  const QString title = window->NowPlaying().title;
  QTRY_VERIFY_WITH_TIMEOUT(window->NowPlaying().title != title, 10000);
  QCOMPARE(Inhibitors(), kOurLock);
  QCOMPARE(MockCalls(kLogind, kLogindPath, QStringLiteral("Inhibit")).size(), size_t(1));

  // Stop, as the user does it.
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(window->NowPlaying().status, desktop::PlaybackStatus::Stopped);
  QVERIFY(!link->Inhibitor().Held());
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), QStringList(), 5000);

  // Play again: a lock again.
  window->mntmPlayAgainClick();
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), kOurLock, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(Plays(*window), 10000);
  QCOMPARE(MockCalls(kLogind, kLogindPath, QStringLiteral("Inhibit")).size(), size_t(2));

  // The program ends as main() ends it: the window closes, then the services go.
  QVERIFY(window->close());
  link.reset();
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), QStringList(), 5000);
  QVERIFY(boxes.Boxes().empty());
}

void SleepInhibitorStationTest::playsQuietlyWithoutLogind() {
  QVERIFY(!NameOwned(kLogind));
  test::TestStation station(Station());
  PresetFolder folder;
  WritePresets(folder, station);
  auto window = OpenWindow(folder.ini);
  QString said;
  {
    SaidNothingWatch watch;
    auto link = std::make_unique<DesktopLink>(*window, nullptr);
    DoubleClickRow(*window->Ui().lstvwStations, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Plays(*window), 10000);
    QTest::qWait(1000);  // nothing is asked for: only time going by can show it
    QVERIFY(!link->Inhibitor().Held());
    window->mntmStopClick();
    link.reset();
    said = watch.Text();
  }
  QCOMPARE(said, QString());
  QVERIFY(window->close());
}

QTEST_MAIN(SleepInhibitorStationTest)
#include "sleep_inhibitor_station_test.moc"
