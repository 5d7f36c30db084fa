// Closing the window while a station plays, on the real engine and the loopback test
// station, with sound going to SDL's disk driver: the sound stops at once and no engine
// thread is left behind.

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <set>
#include <string>

#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

qint64 SoundWritten() { return QFileInfo(QString::fromLocal8Bit(qgetenv("SDL_DISKAUDIOFILE"))).size(); }

}  // namespace

class ShutdownStationTest : public QObject {
  Q_OBJECT
 private slots:
  void closingStopsTheSoundAndLeavesNoThread();
};

void ShutdownStationTest::closingStopsTheSoundAndLeavesNoThread() {
  QVERIFY(qEnvironmentVariable("SDL_AUDIODRIVER") == QLatin1String("disk"));
  test::TestStation station;
  BoxWatcher boxes;
  PresetFolder folder;
  const std::set<std::string> before = ThreadIds();

  auto window = OpenWindow(folder.ini);
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  DoubleClickRow(*window->Ui().lstvwStations, 0);
  QTRY_COMPARE(window->Snapshot().state, engine::PlayerState::Playing);
  const qint64 early = SoundWritten();
  QTRY_VERIFY(SoundWritten() > early);  // sound is coming out
  QVERIFY(!NewThreads(before).isEmpty());

  QVERIFY(window->close());
  QVERIFY(!window->HasSoundOutput());
  const qint64 at_close = SoundWritten();
  QTest::qWait(400);                   // only time going by can show nothing more is written
  QCOMPARE(SoundWritten(), at_close);  // nothing more came out
  // A joined thread can stay listed for a moment, until the kernel has reaped it.
  QTRY_COMPARE(NewThreads(before).join(QStringLiteral(", ")), QString());
  QTRY_COMPARE(station.open_connections(), 0);
  QVERIFY(boxes.Boxes().empty());
}

QTEST_MAIN(ShutdownStationTest)
#include "shutdown_station_test.moc"
