// The sleep inhibitor on its own against python3-dbusmock's logind (on the session bus,
// which stands in for the system bus): one request however often playing is said, a new
// name keeps the lock, a lock that comes after playing stopped is closed at once, the
// destructor releases, and a refused request is not repeated until the next play.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <memory>

#include "bus_support.h"
#include "desktop/sleep_inhibitor.h"

using namespace sonavire::desktop;
using namespace sonavire::desktop::testing;

class SleepInhibitorRequestsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void oneRequestAndOneLockPerPlay();
  void aLockThatComesAfterStoppingIsClosed();
  void stoppingAndPlayingWhileAskingKeepsTheAnswer();
  void theDestructorReleases();
  void aRefusalIsNotRepeatedWithinAPlay();

 private:
  std::unique_ptr<DbusMock> logind_;
};

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

size_t Requests() { return MockCalls(kLogind, kLogindPath, QStringLiteral("Inhibit")).size(); }

QStringList Lock(const char* why) {
  return {QStringLiteral("sleep:idle|Sonavire|%1|block").arg(QLatin1String(why))};
}

QStringList Inhibitors() { return LogindInhibitors(); }

QDBusConnection SystemBus() { return QDBusConnection::systemBus(); }

}  // namespace

void SleepInhibitorRequestsTest::initTestCase() { UseSessionBusAsSystemBus(); }

void SleepInhibitorRequestsTest::init() {
  logind_ = std::make_unique<DbusMock>(QStringLiteral("logind"), kLogind);
  QVERIFY(logind_->Ready());
}

void SleepInhibitorRequestsTest::cleanup() {
  logind_.reset();
  QTRY_VERIFY(!NameOwned(kLogind));
}

void SleepInhibitorRequestsTest::oneRequestAndOneLockPerPlay() {
  SleepInhibitor inhibitor(SystemBus());
  inhibitor.SetPlaying(true, QStringLiteral("One FM"));
  inhibitor.SetPlaying(true, QStringLiteral("One FM"));
  QVERIFY(!inhibitor.Held());  // asked, not answered: the window never waits
  QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), 5000);
  // Every later change while playing, the station's name learned from it included.
  inhibitor.SetPlaying(true, QStringLiteral("One FM Learned"));
  QTest::qWait(300);  // no new request: only time going by can show it
  QVERIFY(inhibitor.Held());
  QCOMPARE(Requests(), size_t(1));
  QCOMPARE(Inhibitors(), Lock("One FM"));

  inhibitor.SetPlaying(false, QString());
  QVERIFY(!inhibitor.Held());
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), QStringList(), 5000);
  inhibitor.SetPlaying(false, QString());
  inhibitor.SetPlaying(true, QStringLiteral("Two FM"));
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), Lock("Two FM"), 5000);
  QCOMPARE(Requests(), size_t(2));
}

void SleepInhibitorRequestsTest::aLockThatComesAfterStoppingIsClosed() {
  SleepInhibitor inhibitor(SystemBus());
  inhibitor.SetPlaying(true, QStringLiteral("One FM"));
  inhibitor.SetPlaying(false, QString());
  // The mock lists an inhibitor from the request on, until its descriptor closes.
  QTRY_COMPARE_WITH_TIMEOUT(Requests(), size_t(1), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), QStringList(), 5000);
  QTest::qWait(300);  // and none comes back: only time going by can show it
  QCOMPARE(Inhibitors(), QStringList());
  QVERIFY(!inhibitor.Held());
}

void SleepInhibitorRequestsTest::stoppingAndPlayingWhileAskingKeepsTheAnswer() {
  SleepInhibitor inhibitor(SystemBus());
  inhibitor.SetPlaying(true, QStringLiteral("One FM"));
  inhibitor.SetPlaying(false, QString());
  inhibitor.SetPlaying(true, QStringLiteral("Two FM"));
  QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), 5000);
  QTest::qWait(300);  // no second request: only time going by can show it
  QCOMPARE(Requests(), size_t(1));
  QCOMPARE(Inhibitors(), Lock("One FM"));
}

void SleepInhibitorRequestsTest::theDestructorReleases() {
  {
    SleepInhibitor inhibitor(SystemBus());
    inhibitor.SetPlaying(true, QStringLiteral("One FM"));
    QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), 5000);
    QCOMPARE(Inhibitors(), Lock("One FM"));
  }
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), QStringList(), 5000);
  // And one that goes while its request is out leaves nothing behind either.
  {
    SleepInhibitor inhibitor(SystemBus());
    inhibitor.SetPlaying(true, QStringLiteral("Two FM"));
  }
  QTRY_COMPARE_WITH_TIMEOUT(Requests(), size_t(2), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(Inhibitors(), QStringList(), 5000);
}

void SleepInhibitorRequestsTest::aRefusalIsNotRepeatedWithinAPlay() {
  // logind as it answers a caller that may not inhibit.
  QVERIFY(MockAddMethod(kLogind, kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                        QStringLiteral("Inhibit"), QStringLiteral("ssss"), QStringLiteral("h"),
                        QStringLiteral("raise dbus.exceptions.DBusException('Access denied', "
                                       "name='org.freedesktop.DBus.Error.AccessDenied')")));
  SaidNothingWatch said;
  SleepInhibitor inhibitor(SystemBus());
  inhibitor.SetPlaying(true, QStringLiteral("One FM"));
  QTRY_COMPARE_WITH_TIMEOUT(Requests(), size_t(1), 5000);
  // Repeats spread over time, each a chance to ask again; none may: only time shows it.
  QTest::qWait(200);
  for (int change = 0; change < 5; ++change) {
    inhibitor.SetPlaying(true, QStringLiteral("One FM"));
    QTest::qWait(50);
  }
  QCOMPARE(Requests(), size_t(1));
  inhibitor.SetPlaying(false, QString());
  inhibitor.SetPlaying(true, QStringLiteral("One FM"));
  QTRY_COMPARE_WITH_TIMEOUT(Requests(), size_t(2), 5000);
  QTest::qWait(300);  // no third: only time going by can show it
  QCOMPARE(Requests(), size_t(2));
  QVERIFY(!inhibitor.Held());
  QCOMPARE(Inhibitors(), QStringList());
  QCOMPARE(said.Text(), QString());
}

QTEST_MAIN(SleepInhibitorRequestsTest)
#include "sleep_inhibitor_requests_test.moc"
