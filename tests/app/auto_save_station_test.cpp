// The presets saved in the background, with no close: a station added through the URL
// field is on disk soon after, and stays there when the program is killed; the volume and
// a deletion follow; a station that keeps teaching new names twice a second has them saved
// at most once every two seconds, and never put off; a save that fails says so once in
// the status bar (no box) and the next change saves once the folder is there.
//
// The save's delay runs on a ManualTimekeeper where the test can move it on; the kill and
// the steady learning keep the window's own timer (see there).

#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/auto_save.h"
#include "app/save_schedule.h"
#include "gui_support.h"
#include "manual_timekeeper.h"
#include "presets/presets.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;
using namespace std::chrono_literals;

namespace {

// The child run of this program: the window on the preset file this names, with a
// station added through the URL field, left running until it is killed.
constexpr const char* kChildPresetsVariable = "SONAVIRE_AUTO_SAVE_CHILD_PRESETS";
const QString kChildStation = QStringLiteral("http://killed.example/stream");

// The presets the file at path holds, as "URL|Name" (a station that announced no name
// has its URL there).
QStringList PresetsInFile(const QString& path) {
  TPresets presets;
  presets.LoadFromFile(QFile::encodeName(path).toStdString());
  QStringList lines;
  for (int i = 0; i < presets.Count(); ++i)
    lines << QString::fromStdString(presets.Items(i).URL + "|" + presets.Items(i).Name);
  return lines;
}

// Which file is at path: a save replaces it with another (its own inode and time).
struct FileStamp {
  ino_t inode = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> StampOf(const QString& path) {
  struct stat info {};
  if (stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_ino, int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The window's background save on time that moves only when the test says, from now on.
test::ManualTimekeeper& UseManualTime(TfrmMain& window) {
  auto time = std::make_unique<test::ManualTimekeeper>();
  test::ManualTimekeeper& kept = *time;
  window.AutoSaver().UseTimekeeper(std::move(time));
  return kept;
}

int RunChild(int argc, char** argv, const QString& presets) {
  QApplication application(argc, argv);
  auto window = OpenWindow(presets);
  TypeAndAdd(*window, kChildStation);
  return application.exec();
}

}  // namespace

class AutoSaveStationTest : public QObject {
  Q_OBJECT
 private slots:
  void addedStationOutlivesAKill();
  void volumeAndDeletionAreSavedWithoutAClose();
  void steadyLearningIsSavedAtMostOncePerDelay();
  void failedSaveIsToldOnceInTheStatusBarAndTheNextChangeSaves();
};

// Another program, on its own timer: the real delay, as the program runs.
void AutoSaveStationTest::addedStationOutlivesAKill() {
  PresetFolder folder;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildPresetsVariable), folder.ini);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {});
  QVERIFY(child.waitForStarted());
  const QStringList expected{kChildStation + QLatin1Char('|') + kChildStation};
  QTRY_COMPARE_WITH_TIMEOUT(PresetsInFile(folder.ini), expected, 20000);

  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  QVERIFY(child.waitForFinished());
  QCOMPARE(child.exitStatus(), QProcess::CrashExit);
  QCOMPARE(PresetsInFile(folder.ini), expected);
  // The next start reads it.
  BoxWatcher boxes;
  auto window = OpenWindow(folder.ini);
  QCOMPARE(window->Presets()->Count(), 1);
  QVERIFY(boxes.Boxes().empty());
}

void AutoSaveStationTest::volumeAndDeletionAreSavedWithoutAClose() {
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  test::ManualTimekeeper& time = UseManualTime(*window);
  // Nothing changed, nothing written, past the save delay.
  time.Advance(SaveSchedule::kDelay + 200ms);
  QVERIFY(!time.Waiting());
  QVERIFY(!QFileInfo::exists(folder.ini));

  // Two stations added a second apart: one save, kDelay after the first.
  TypeAndAdd(*window, QStringLiteral("http://a.example/"));
  time.Advance(1s);
  TypeAndAdd(*window, QStringLiteral("http://b.example/"));
  time.Advance(SaveSchedule::kDelay - 1s - 1ms);
  QVERIFY(!QFileInfo::exists(folder.ini));
  time.Advance(1ms);
  QCOMPARE(PresetsInFile(folder.ini),
           (QStringList{"http://a.example/|http://a.example/", "http://b.example/|http://b.example/"}));
  QVERIFY(!time.Waiting());

  window->SetVolumeLevel(40);
  time.Advance(SaveSchedule::kDelay);
  QVERIFY(folder.Read().contains("Volume=40"));

  window->Ui().lstvwStations->clearSelection();
  window->Ui().lstvwStations->topLevelItem(0)->setSelected(true);
  window->mntmDeletePresetsClick();
  time.Advance(SaveSchedule::kDelay);
  QCOMPARE(PresetsInFile(folder.ini), QStringList{"http://b.example/|http://b.example/"});
  QVERIFY(boxes.Boxes().empty());
  // Gone without a close: the destructor saves nothing, and nothing is lost.
  window.reset();
  QCOMPARE(PresetsInFile(folder.ini), QStringList{"http://b.example/|http://b.example/"});
  QVERIFY(folder.Read().contains("Volume=40"));
}

// The names come at the station's real pace (one a status pass), so this one watches the
// window's own timer in real time: about 8 s.
void AutoSaveStationTest::steadyLearningIsSavedAtMostOncePerDelay() {
  BoxWatcher boxes;
  PresetFolder folder;
  // No name in the headers (a blank header is left out), so the name is learned from each
  // metadata block, which names the station anew twice a second.
  test::StationConfig config;
  config.name = "";
  config.fault = test::Fault::RawMetadata;
  config.metaint = 2048;
  config.title_period_seconds = 0.5;
  config.titles.clear();
  for (int i = 0; i < 6; ++i)
    config.titles.push_back("StreamTitle='Tone " + std::to_string(i) + "';icy-name='Name " +
                            std::to_string(i) + "';");
  test::TestStation station(config);

  auto window = OpenWindow(folder.ini);
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  QTRY_VERIFY_WITH_TIMEOUT(StampOf(folder.ini).has_value(), 10000);  // the added station
  DoubleClickRow(*window->Ui().lstvwStations, 0);
  const TRadioPreset& preset = window->Presets()->Items(0);
  QTRY_VERIFY_WITH_TIMEOUT(!preset.Name.empty(), 10000);

  // Watched from the first name learned: each name learned and each file written.
  QElapsedTimer clock;
  clock.start();
  std::string name = preset.Name;
  int names = 1;
  std::optional<FileStamp> stamp = StampOf(folder.ini);
  std::vector<qint64> writes;
  while ((names < 10 || writes.size() < 2) && clock.elapsed() < 30000) {
    QTest::qWait(20);
    if (preset.Name != name) {
      name = preset.Name;
      ++names;
    }
    const std::optional<FileStamp> now = StampOf(folder.ini);
    if (now != stamp) {
      stamp = now;
      writes.push_back(clock.elapsed());
    }
  }
  const qint64 watched = clock.elapsed();
  qInfo("%d names learned and %d saves in %lld ms", names, static_cast<int>(writes.size()),
        static_cast<long long>(watched));
  QVERIFY2(names >= 10, "the station did not teach a new name twice a second");
  // Saved under the steady stream, not put off until it stops ...
  QVERIFY(writes.size() >= 2);
  // ... and at most once per delay: saves kDelay apart fit this many times in the watch.
  QVERIFY(static_cast<qint64>(writes.size()) <= 1 + watched / SaveSchedule::kDelay.count());
  QVERIFY(static_cast<qint64>(writes.size()) < names);

  // What was saved last is a name the station taught, and the file is whole.
  const QStringList saved = PresetsInFile(folder.ini);
  QCOMPARE(saved.size(), 1);
  QVERIFY2(saved[0].contains(QStringLiteral("|Name ")), qPrintable(saved[0]));
  QVERIFY(boxes.Boxes().empty());
}

void AutoSaveStationTest::failedSaveIsToldOnceInTheStatusBarAndTheNextChangeSaves() {
  BoxWatcher boxes;
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("not yet"));
  const QString path = folder + QStringLiteral("/Sonavire.ini");
  auto window = OpenWindow(path);
  test::ManualTimekeeper& time = UseManualTime(*window);
  auto owned_notice_time = std::make_unique<test::ManualTimekeeper>();
  test::ManualTimekeeper& notice_time = *owned_notice_time;
  window->Notice().UseTimekeeper(std::move(owned_notice_time));
  const TStatusBar& status_bar = *window->Ui().stsbrMain;

  TypeAndAdd(*window, QStringLiteral("http://a.example/"));
  time.Advance(SaveSchedule::kDelay);
  const QString told = AutoSave::FailureText(QStringLiteral("Unable to write to ") + path);
  QTRY_COMPARE_WITH_TIMEOUT(status_bar.PanelText(1), told, 10000);
  QVERIFY(boxes.Boxes().empty());  // no box for a save in the background
  // Not tried again on its own.
  QVERIFY(!time.Waiting());

  // Once the folder is there, the next change saves everything.
  QVERIFY(QDir().mkpath(folder));
  TypeAndAdd(*window, QStringLiteral("http://b.example/"));
  time.Advance(SaveSchedule::kDelay);
  QCOMPARE(PresetsInFile(path),
           (QStringList{"http://a.example/|http://a.example/", "http://b.example/|http://b.example/"}));
  // The message has had its time: the panel says what the status pass says again.
  notice_time.Advance(std::chrono::milliseconds(PanelNotice::kHoldMs + 1));
  QTRY_COMPARE_WITH_TIMEOUT(status_bar.PanelText(1),
                            QStringLiteral("I'm just sitting here, doing nothing, being idle..."), 5000);
  QVERIFY(window->close());
  QVERIFY(boxes.Boxes().empty());
}

int main(int argc, char** argv) {
  if (const char* presets = std::getenv(kChildPresetsVariable))
    return RunChild(argc, argv, QString::fromLocal8Bit(presets));
  QApplication application(argc, argv);
  AutoSaveStationTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "auto_save_station_test.moc"
