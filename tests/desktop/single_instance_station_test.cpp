// One instance, and links from outside, with the installed program's own binary: the first
// start plays the URL it is given; later starts hand their URL, their playlist file (by a
// path relative to where they were started) or nothing at all to it over the session bus
// and end at once; the first adds what is new, plays it, and keeps each station once in
// its preset file. Without a session bus a start runs on its own, quietly.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "bus_support.h"
#include "desktop/single_instance.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::desktop::testing;

class SingleInstanceStationTest : public QObject {
  Q_OBJECT
 private slots:
  void laterStartsHandTheirLinksToTheFirst();
  void withoutASessionBusAStartRunsAlone();

 private:
  QProcessEnvironment Environment(const QTemporaryDir& home) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    return environment;
  }
  // Runs a later start to its end; returns its exit code (-1: it did not end in 15 s).
  int RunLaterStart(const QTemporaryDir& home, const QStringList& arguments, const QString& folder = {}) {
    QProcess start;
    start.setProcessEnvironment(Environment(home));
    if (!folder.isEmpty()) start.setWorkingDirectory(folder);
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(QStringLiteral(SONAVIRE_PROGRAM), arguments);
    if (!start.waitForFinished(15000)) {
      start.kill();
      start.waitForFinished();
      return -1;
    }
    return start.exitStatus() == QProcess::NormalExit ? start.exitCode() : -1;
  }
};

namespace {

test::StationConfig Named(const char* name) {
  test::StationConfig config;
  config.name = name;
  return config;
}

}  // namespace

void SingleInstanceStationTest::laterStartsHandTheirLinksToTheFirst() {
  test::TestStation a(Named("Station A")), b(Named("Station B")), c(Named("Station C"));
  QTemporaryDir home;
  QVERIFY(home.isValid());
  QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QProcess first;
  first.setProcessEnvironment(Environment(home));
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(QStringLiteral(SONAVIRE_PROGRAM), {QString::fromStdString(a.url())});
  QVERIFY(first.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(NameOwned(QString::fromLatin1(desktop::kApplicationServiceName)), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(a.open_connections(), 1, 10000);

  // A URL: the first plays it, and stops the one before.
  QCOMPARE(RunLaterStart(home, {QString::fromStdString(b.url())}), 0);
  QTRY_COMPARE_WITH_TIMEOUT(b.open_connections(), 1, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(a.open_connections(), 0, 5000);

  // A playlist file named by a path relative to where the later start runs.
  QTemporaryDir downloads;
  QFile playlist(downloads.filePath(QStringLiteral("station c.pls")));
  QVERIFY(playlist.open(QIODevice::WriteOnly));
  playlist.write(QByteArray("[playlist]\nNumberOfEntries=1\nFile1=") + c.url().c_str() +
                 "\nTitle1=C by list\n");
  playlist.close();
  QCOMPARE(RunLaterStart(home, {QStringLiteral("station c.pls")}, downloads.path()), 0);
  QTRY_COMPARE_WITH_TIMEOUT(c.open_connections(), 1, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(b.open_connections(), 0, 5000);

  // Nothing to hand over: the first is only asked for its window; it goes on playing.
  QCOMPARE(RunLaterStart(home, {}), 0);
  QTest::qWait(500);  // it goes on playing: only time going by can show nothing stops it
  QCOMPARE(c.open_connections(), 1);
  QCOMPARE(first.state(), QProcess::Running);

  // A station it has already: played again, not added twice.
  const int a_before = a.connections();
  QCOMPARE(RunLaterStart(home, {QString::fromStdString(a.url())}), 0);
  QTRY_COMPARE_WITH_TIMEOUT(a.connections(), a_before + 1, 10000);

  // A session logging out: the first saves and ends.
  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  QVERIFY(first.waitForFinished(10000));
  QCOMPARE(first.exitCode(), 0);
  QFile ini(home.filePath(QStringLiteral("config/sonavire/Sonavire.ini")));
  QVERIFY(ini.open(QIODevice::ReadOnly));
  const QByteArray saved = ini.readAll();
  QVERIFY2(saved.contains("Count=3"), saved.constData());
  for (const test::TestStation* station : {&a, &b, &c})
    QCOMPARE(saved.count(QByteArray("URL=") + station->url().c_str()), 1);
  QVERIFY(!NameOwned(QString::fromLatin1(desktop::kApplicationServiceName)));
}

void SingleInstanceStationTest::withoutASessionBusAStartRunsAlone() {
  test::TestStation a(Named("Station A"));
  QTemporaryDir home;
  QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment environment = Environment(home);
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent/bus"));
  environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  QProcess alone;
  alone.setProcessEnvironment(environment);
  alone.start(QStringLiteral(SONAVIRE_PROGRAM), {QString::fromStdString(a.url())});
  QVERIFY(alone.waitForStarted());
  QTRY_COMPARE_WITH_TIMEOUT(a.open_connections(), 1, 10000);
  ::kill(static_cast<pid_t>(alone.processId()), SIGTERM);
  QVERIFY(alone.waitForFinished(10000));
  QCOMPARE(alone.exitCode(), 0);
  // Quietly: nothing about the bus.
  const QString said = QString::fromLocal8Bit(alone.readAllStandardError() + alone.readAllStandardOutput());
  QVERIFY2(!said.contains(QStringLiteral("bus"), Qt::CaseInsensitive), qPrintable(said));
}

QTEST_GUILESS_MAIN(SingleInstanceStationTest)
#include "single_instance_station_test.moc"
