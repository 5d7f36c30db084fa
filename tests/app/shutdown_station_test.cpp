// Closing the window while a station plays, on the real engine and the loopback test
// station, with sound going to SDL's disk driver: the sound stops at once and no engine
// thread is left behind.

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// Ids of this process's threads.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

std::string ThreadName(const std::string& id) {
  std::ifstream comm("/proc/self/task/" + id + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Threads started since before, by name, leaving out Qt's own idle pool threads.
QStringList NewThreads(const std::set<std::string>& before) {
  QStringList names;
  for (const std::string& id : ThreadIds()) {
    if (before.count(id)) continue;
    const std::string name = ThreadName(id);
    if (name == "Thread (pooled)") continue;
    names << QString::fromStdString(name);
  }
  return names;
}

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
  TBoxWatcher boxes;
  TPresetFolder folder;
  const std::set<std::string> before = ThreadIds();

  auto window = OpenWindow(folder.ini);
  const HSTREAM stream =
      BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr);
  QVERIFY2(stream != 0, qPrintable(QString::number(BASS_ErrorGetCode())));
  BASS_StreamPlay(stream, true, 0);
  QTRY_VERIFY(BASS_ChannelIsActive(stream) != 0);
  const qint64 early = SoundWritten();
  QTRY_VERIFY(SoundWritten() > early);  // sound is coming out
  QVERIFY(!NewThreads(before).isEmpty());

  QVERIFY(window->close());
  QCOMPARE(BASS_ChannelIsActive(stream), 0u);
  const qint64 at_close = SoundWritten();
  QTest::qWait(400);
  QCOMPARE(SoundWritten(), at_close);  // nothing more came out
  QCOMPARE(NewThreads(before), QStringList{});
  QVERIFY(boxes.Boxes().empty());
}

QTEST_MAIN(ShutdownStationTest)
#include "shutdown_station_test.moc"
