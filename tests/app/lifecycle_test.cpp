// Start-up and shut-down of the window on the real engine: start-up without a preset
// file, the presets saved at close, a failed save that keeps the window, its presets and
// the sound output until a later close succeeds, handlers that stay safe once the presets
// are gone, exceptions that reach the application's error box, and the preset file's
// place: the user's folder made at the first close, and an installed file copied there.

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "app/error_boxes.h"
#include "app/preset_path.h"
#include "app/station_list.h"
#include "gui_support.h"
#include "presets/presets.h"
#include "scoped_environment.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// Throws what it was given when it receives its event, as an event handler could.
class ThrowingHandler : public QObject {
 public:
  explicit ThrowingHandler(std::function<void()> raise) : raise_(std::move(raise)) {}
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) raise_();
    return QObject::event(event);
  }
  int handled = 0;

 private:
  std::function<void()> raise_;
};

// The presets the file at path holds, as "URL|Name|Genre|BitRate|Metaint".
QStringList PresetsInFile(const QString& path) {
  TPresets presets;
  presets.LoadFromFile(QFile::encodeName(path).toStdString());
  QStringList lines;
  for (int i = 0; i < presets.Count(); ++i) {
    const TRadioPreset& p = presets.Items(i);
    lines << QString::fromStdString(p.URL + "|" + p.Name + "|" + p.Genre + "|" + std::to_string(p.BitRate) +
                                    "|" + std::to_string(p.Metaint));
  }
  return lines;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

}  // namespace

class LifecycleTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { boxes_.Clear(); }

  void startsWithoutAPresetFileAndSavesAtClose();
  void failedSaveKeepsEverythingUntilALaterCloseSaves_data();
  void failedSaveKeepsEverythingUntilALaterCloseSaves();
  void handlersLeaveTheDestroyedPresetsAlone();
  void exceptionsFromEventsReachTheApplicationErrorBox();
  void defaultPlaceIsMadeAtTheFirstCloseAndAFailedSaveNamesIt();
  void installedPresetsAreCopiedAtFirstStartAndTheCopyIsSaved();

 private:
  static void TypeAndAdd(TfrmMain& window, const QString& url) {
    QLineEdit* edit = window.Ui().edtNewStation;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, url);
    Click(window.Ui().btnAdd, window.Ui().btnAdd->rect().center());
  }

  BoxWatcher boxes_;
};

void LifecycleTest::startsWithoutAPresetFileAndSavesAtClose() {
  PresetFolder folder;
  QVERIFY(!QFileInfo::exists(folder.ini));
  auto window = OpenWindow(folder.ini);
  QVERIFY(boxes_.Boxes().empty());
  QCOMPARE(window->Presets()->Count(), 0);
  QCOMPARE(window->Ui().lstvwStations->topLevelItemCount(), 0);
  QVERIFY(window->Ui().lstvwStations->HasEmptyLook());
  QVERIFY(window->HasSoundOutput());
  QVERIFY(!QFileInfo::exists(folder.ini));  // nothing is written before the close

  TypeAndAdd(*window, QStringLiteral("http://127.0.0.1:8000/"));
  TypeAndAdd(*window, QStringLiteral("http://a.example/"));
  QVERIFY(window->close());
  QVERIFY(!window->isVisible());
  QVERIFY(boxes_.Boxes().empty());
  QCOMPARE(PresetsInFile(folder.ini), (QStringList{"http://127.0.0.1:8000/|http://127.0.0.1:8000/||0|0",
                                                   "http://a.example/|http://a.example/||0|0"}));
  QCOMPARE(window->Presets(), nullptr);
  QVERIFY(!window->Ui().tmrStreamTags->isActive());
  QVERIFY(!window->Ui().tmrSpectrum->isActive());
  QVERIFY(!window->HasSoundOutput());

  // The next start reads them back.
  window.reset();
  auto again = OpenWindow(folder.ini);
  QCOMPARE(again->Presets()->Count(), 2);
  QCOMPARE(again->Ui().lstvwStations->topLevelItemCount(), 2);
  QVERIFY(boxes_.Boxes().empty());
}

void LifecycleTest::failedSaveKeepsEverythingUntilALaterCloseSaves_data() {
  QTest::addColumn<bool>("path_is_a_folder");
  QTest::newRow("folder of the file missing") << false;
  QTest::newRow("a folder where the file goes") << true;
}

void LifecycleTest::failedSaveKeepsEverythingUntilALaterCloseSaves() {
  QFETCH(bool, path_is_a_folder);
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("presets"));
  const QString path = path_is_a_folder ? folder : folder + QStringLiteral("/Sonavire.ini");
  if (path_is_a_folder) QVERIFY(QDir().mkpath(path));

  auto window = OpenWindow(path);
  TypeAndAdd(*window, QStringLiteral("http://kept.example/"));
  QVERIFY(!window->close());

  QCOMPARE(boxes_.Boxes().size(), size_t{1});
  const BoxWatcher::ShownBox& box = boxes_.Boxes()[0];
  QCOMPARE(box.text, QStringLiteral("Unable to write to ") + path + QLatin1Char('.'));
  QCOMPARE(box.caption, QStringLiteral("app_lifecycle_test"));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  // Nothing of the close has happened: the window, its presets and the sound output stay.
  QVERIFY(window->isVisible());
  QVERIFY(window->Presets() != nullptr);
  QCOMPARE(window->Presets()->Count(), 1);
  QVERIFY(window->HasSoundOutput());
  TypeAndAdd(*window, QStringLiteral("http://added-after.example/"));
  QCOMPARE(window->Ui().lstvwStations->topLevelItemCount(), 2);
  QVERIFY(window->Ui().tmrStreamTags->isActive());  // the change woke the status pass

  // Once the file can be written, the next close saves and closes.
  if (path_is_a_folder)
    QVERIFY(QDir(path).removeRecursively());
  else
    QVERIFY(QDir().mkpath(folder));
  QVERIFY(window->close());
  QCOMPARE(boxes_.Boxes().size(), size_t{1});
  QVERIFY(!window->isVisible());
  QCOMPARE(PresetsInFile(path), (QStringList{"http://kept.example/|http://kept.example/||0|0",
                                             "http://added-after.example/|"
                                             "http://added-after.example/||0|0"}));
  QVERIFY(!window->HasSoundOutput());
}

void LifecycleTest::handlersLeaveTheDestroyedPresetsAlone() {
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  TypeAndAdd(*window, QStringLiteral("http://a.example/"));
  window->Ui().lstvwStations->topLevelItem(0)->setSelected(true);
  window->SetActivePreset(&window->Presets()->Items(0));
  QVERIFY(window->close());
  QCOMPARE(window->Presets(), nullptr);
  QCOMPARE(window->ActivePreset(), nullptr);

  // Whatever still reaches a handler finds no presets and does nothing.
  window->btnAddClick();
  window->mntmDeletePresetsClick();
  window->lstvwStationsDblClick();
  window->lstvwStationsMouseMove(Qt::NoModifier, QPoint(10, 5));
  window->tmrStreamTagsTimer(window->Ui().tmrStreamTags);
  window->tmrSpectrumTimer();
  QCOMPARE(window->Presets(), nullptr);
  QVERIFY(boxes_.Boxes().empty());
  // A second close has nothing to save and closes.
  QVERIFY(window->close());
  QCOMPARE(PresetsInFile(folder.ini), QStringList{"http://a.example/|http://a.example/||0|0"});
}

void LifecycleTest::exceptionsFromEventsReachTheApplicationErrorBox() {
  const struct {
    std::function<void()> raise;
    const char* shown;
  } cases[] = {
      {[] { throw ListIndexError("List index out of bounds (5)"); }, "List index out of bounds (5)"},
      {[] { throw IniWriteError("Unable to write to /x/Sonavire.ini"); },
       "Unable to write to /x/Sonavire.ini."},
      {[] { throw 42; }, "Unknown error."},
  };
  for (const auto& c : cases) {
    boxes_.Clear();
    ThrowingHandler handler(c.raise);
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QTRY_COMPARE(boxes_.Boxes().size(), size_t{1});
    QCOMPARE(boxes_.Boxes()[0].text, QLatin1String(c.shown));
    QCOMPARE(boxes_.Boxes()[0].caption, QStringLiteral("app_lifecycle_test"));
    QCOMPARE(boxes_.Boxes()[0].icon, QMessageBox::Critical);
  }
  // The application goes on: events are handled as before.
  bool later = false;
  QTimer::singleShot(0, [&] { later = true; });
  QTRY_VERIFY(later);
}

void LifecycleTest::defaultPlaceIsMadeAtTheFirstCloseAndAFailedSaveNamesIt() {
  QVERIFY2(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/Sonavire.ini"),
           "a Sonavire.ini next to the test program would be used in place");
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("config"));
  const QString ini = config + QStringLiteral("/sonavire/Sonavire.ini");
  ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", QFile::encodeName(config));

  auto window = std::make_unique<TfrmMain>();
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  QVERIFY(!QFileInfo::exists(config));  // a start alone makes no folder
  TypeAndAdd(*window, QStringLiteral("http://a.example/"));
  QVERIFY(window->close());
  QVERIFY(boxes_.Boxes().empty());
  QCOMPARE(PresetsInFile(ini), QStringList{"http://a.example/|http://a.example/||0|0"});
  QCOMPARE(QFileInfo(ini).path(), config + QStringLiteral("/sonavire"));
  struct stat folder_status {};
  QCOMPARE(::stat(QFile::encodeName(QFileInfo(ini).path()).constData(), &folder_status), 0);
  QCOMPARE(folder_status.st_mode & 07777, mode_t(0700));

  // A file where the folder should be: the save names the real path, the window stays,
  // and the place is asked afresh at the next close.
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  WriteFile(blocker, "not a folder");
  environment.Set("XDG_CONFIG_HOME", QFile::encodeName(blocker));
  auto again = std::make_unique<TfrmMain>();
  again->show();
  QVERIFY(QTest::qWaitForWindowExposed(again.get()));
  QCOMPARE(again->Presets()->Count(), 0);
  TypeAndAdd(*again, QStringLiteral("http://b.example/"));
  QVERIFY(!again->close());
  QCOMPARE(boxes_.Boxes().size(), size_t{1});
  QCOMPARE(boxes_.Boxes()[0].text,
           QStringLiteral("Unable to write to ") + blocker + "/sonavire/Sonavire.ini.");
  environment.Set("XDG_CONFIG_HOME", QFile::encodeName(config));
  QVERIFY(again->close());
  // That window started with the blocked place's (missing) file, so its one preset is all.
  QCOMPARE(PresetsInFile(ini), QStringList{"http://b.example/|http://b.example/||0|0"});
}

void LifecycleTest::installedPresetsAreCopiedAtFirstStartAndTheCopyIsSaved() {
  QTemporaryDir dir;
  const QString installed = dir.filePath(QStringLiteral("bin/Sonavire.ini"));
  const QByteArray installed_bytes =
      "; installed\r\n[General]\r\nCount=1\r\n[Preset 0]\r\nURL=http://installed.example/"
      "\r\nName=Installed\r\nBitRate=128\r\n";
  QVERIFY(QDir().mkpath(QFileInfo(installed).path()));
  WriteFile(installed, installed_bytes);
  QVERIFY(QFile::setPermissions(installed, QFile::ReadOwner | QFile::ReadUser));
  PresetPlace place(dir.filePath(QStringLiteral("config/sonavire/Sonavire.ini")));
  place.first_start_copy = installed;
  place.make_folder = true;

  TfrmMain window([place] { return place; });
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.Ui().lstvwStations->topLevelItemCount(), 1);
  QCOMPARE(ReadFile(place.path), installed_bytes);  // the copy, as it was
  TypeAndAdd(window, QStringLiteral("http://mine.example/"));
  QVERIFY(window.close());
  QVERIFY(boxes_.Boxes().empty());
  QCOMPARE(PresetsInFile(place.path), (QStringList{"http://installed.example/|Installed||128|0",
                                                   "http://mine.example/|http://mine.example/||0|0"}));
  QCOMPARE(ReadFile(installed), installed_bytes);
}

// The program's own application object, so its default error handler is the one tested.
int main(int argc, char** argv) {
  Application application(argc, argv);
  application.setAttribute(Qt::AA_Use96Dpi, true);
  LifecycleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "lifecycle_test.moc"
