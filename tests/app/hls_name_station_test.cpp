// An HLS station added by its URL and played through the window, as a new listener does:
// it has no icy-name header, yet the panel shows its name and genre, the station list
// learns the name in place of the URL, and "save this song" (Ctrl+Shift+S) writes into a
// folder of that name. Named by its segments' ID3 (TRSN, TCON), or when they say nothing
// by its host. Real engine, loopback HLS station, sound to SDL's dummy driver, HOME in a
// folder of the test's own.

#include <QDir>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <string>

#include "app/label.h"
#include "gui_support.h"
#include "hls_station.h"
#include "scoped_environment.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class HlsNameStationTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->Set("HOME", home_->path().toUtf8());
    environment_->Set("XDG_CONFIG_HOME", (home_->path() + "/config").toUtf8());
    QDir(home_->path()).mkpath("config");
    QFile dirs(home_->path() + "/config/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    dirs.close();
  }
  void cleanup() {
    environment_.reset();
    home_.reset();
  }
  void anHlsStationIsNamedInThePanelTheListAndTheSongsFolder_data();
  void anHlsStationIsNamedInThePanelTheListAndTheSongsFolder();

 private:
  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<ScopedEnvironment> environment_;
};

void HlsNameStationTest::anHlsStationIsNamedInThePanelTheListAndTheSongsFolder_data() {
  QTest::addColumn<QString>("trsn");
  QTest::addColumn<QString>("tcon");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("genre");
  QTest::newRow("trsn") << "Caf\u00E9 Tone Radio"
                        << "(26)"
                        << "Caf\u00E9 Tone Radio"
                        << "Ambient";
  QTest::newRow("host") << ""
                        << ""
                        << "127.0.0.1"
                        << "";
}

void HlsNameStationTest::anHlsStationIsNamedInThePanelTheListAndTheSongsFolder() {
  QFETCH(QString, trsn);
  QFETCH(QString, tcon);
  QFETCH(QString, name);
  QFETCH(QString, genre);
  test::HlsConfig config;
  config.format = test::HlsFormat::AacAdts;
  config.segment_seconds = 1.0;
  config.window_segments = 3;
  config.titles = {"Hls - One", "Hls - Two", "Hls - Three"};
  config.title_period_seconds = 2.0;
  config.low_variant = false;
  config.video_variant = false;
  config.name_in_master = false;
  config.id3_station = {.name = trsn.toStdString(), .genre = tcon.toStdString()};
  test::HlsStation station(config);
  // The media playlist itself, as a listener copies it from a web page.
  const QString url = QString::fromStdString(station.media_url("high"));

  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, url);
  QCOMPARE(Rows(*ui.lstvwStations), QStringList{url + "|0 kbps"});
  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, url));

  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), name, 15'000);
  QCOMPARE(ui.lblGenre->Caption(), genre);
  // The memo lists the response's headers as they came: no icy-name was made up.
  QVERIFY2(!ui.mRawData->toPlainText().contains(QLatin1String("icy-name")),
           qPrintable(ui.mRawData->toPlainText()));
  // The list learns the name in place of the URL.
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(*ui.lstvwStations, name) >= 0, 5'000);
  QCOMPARE(ui.lstvwStations->topLevelItemCount(), 1);
  QCOMPARE(QString::fromStdString(window->Presets()->Items(0).Genre), genre);

  // Whichever title shows first began before the stream did: the next one is saved whole.
  QTRY_VERIFY_WITH_TIMEOUT(!window->Snapshot().title.empty(), 10'000);
  const std::string first = window->Snapshot().title;
  QTRY_VERIFY_WITH_TIMEOUT(!window->Snapshot().title.empty() && window->Snapshot().title != first, 10'000);
  const std::string title = window->Snapshot().title;
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  const std::filesystem::path songs =
      std::filesystem::path(home_->path().toStdString()) / "Tunes" / "Sonavire";
  const std::filesystem::path saved = songs / name.toStdString() / (title + ".aac");
  QTRY_VERIFY2_WITH_TIMEOUT(std::filesystem::exists(saved), saved.c_str(), 15'000);
  // One folder, the station's: none named after its URL.
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(songs))
    folders.push_back(entry.path().filename());
  QCOMPARE(folders, std::vector<std::string>{name.toStdString()});
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(window->close());
}

QTEST_MAIN(HlsNameStationTest)
#include "hls_name_station_test.moc"
