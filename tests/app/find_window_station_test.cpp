// Finding stations in the community directory, as a user does it: Ctrl+F opens the Find
// window, which lists the most-voted stations at once, under a header whose arrow points
// the way the rows go; a search shows the fake directory's stations (sorted by a column,
// a slow search cancelled), a double-click plays one in the main window (the tone is
// heard through SDL's disk driver) and tells the directory once, also on a desktop that
// activates a row on each click; a play that fails says so; Add keeps it in the presets
// with its directory id, and closing saves it. Without a network the window says so and
// nothing else breaks. Real engine, loopback test station behind the fake directory's URLs.

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/directory_service.h"
#include "app/find_window.h"
#include "app/label.h"
#include "fake_directory.h"
#include "gui_support.h"
#include "loopback_listener.h"
#include "scoped_environment.h"
#include "test_station.h"
#include "tone_loop.h"
#include "unique_fd.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// The strongest frequency of the last half second SDL's disk driver has written.
double RecentTone() {
  QFile file(qEnvironmentVariable("SDL_DISKAUDIOFILE"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  constexpr qint64 kFrameBytes = kChannels * sizeof(float);
  const qint64 whole = file.size() / kFrameBytes * kFrameBytes;
  const qint64 start = std::max<qint64>(0, whole - kRate / 2 * kFrameBytes);
  file.seek(start);
  const QByteArray bytes = file.read(whole - start);
  std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
  return test::DominantFrequency(samples.data(), samples.size() / kChannels, kChannels, kRate);
}

QStringList Column(const QTreeWidget& list, int column) {
  QStringList texts;
  for (int row = 0; row < list.topLevelItemCount(); ++row) texts << list.topLevelItem(row)->text(column);
  return texts;
}

FindWindow* OpenFindWithKey(TfrmMain& window) {
  if (!Activate(&window)) return nullptr;
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
  FindWindow* find = window.Directory()->Window();
  if (find == nullptr || !QTest::qWaitForWindowExposed(find)) return nullptr;
  return find;
}

// Which way the sort arrow at the right of section points, as painted: the rightmost
// mark in the section (dark pixels in touching columns, right of the caption) with its
// widest row at the top: down (+1); at the bottom: up (-1); 0 for neither.
int ArrowDirection(QHeaderView& header, int section) {
  const QRect area(header.sectionViewportPosition(section), 0, header.sectionSize(section), header.height());
  const QImage image = header.viewport()->grab(area).toImage();
  const auto ink = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 160; };
  const auto column_has_ink = [&](int x) {
    for (int y = 0; y < image.height(); ++y)
      if (ink(x, y)) return true;
    return false;
  };
  int right = image.width() - 2;  // the section's edge line left out
  while (right > 0 && !column_has_ink(right)) --right;
  int left = right;
  while (left > 0 && column_has_ink(left - 1)) --left;
  std::vector<int> widths;
  for (int y = 0; y < image.height(); ++y) {
    int width = 0;
    for (int x = left; x <= right; ++x) width += ink(x, y);
    if (width > 0) widths.push_back(width);
  }
  if (widths.size() < 2 || widths.front() == widths.back()) return 0;
  return widths.front() > widths.back() ? 1 : -1;
}

// A desktop set to activate a list's row on a single click.
class SingleClickStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// The sample stations held in another order than the votes'.
std::vector<test::DirectoryEntry> Shuffled(std::vector<test::DirectoryEntry> stations) {
  std::swap(stations[0], stations[2]);
  std::swap(stations[1], stations[3]);
  return stations;
}

void Search(FindWindow& find, const QString& name) {
  const FindWindowUi& ui = find.Ui();
  ui.edtSearch->setFocus();
  ui.edtSearch->selectAll();
  QTest::keyClick(ui.edtSearch, Qt::Key_Delete);
  QTest::keyClicks(ui.edtSearch, name);
  QTest::mouseClick(ui.btnSearch, Qt::LeftButton);
}

}  // namespace

class FindWindowStationTest : public QObject {
  Q_OBJECT
 private slots:
  void userFindsPlaysAndKeepsAStation();
  void openedWithNothingTypedItListsTheMostVotedUnderADownArrow();
  void aSearchWhileTheOpeningListComesGoesBeforeIt();
  void aPlayThatFailsSaysSoInTheStatusLine();
  void eachClickOfADoubleClickActivatingARowIsOnePlayCountedOnce();
  void withoutANetworkTheWindowSaysSoAndNothingElseBreaks();
};

void FindWindowStationTest::userFindsPlaysAndKeepsAStation() {
  test::TestStation station;
  const std::string stream_base = "http://127.0.0.1:" + std::to_string(station.port());
  test::FakeDirectory directory(test::SampleStations(stream_base));
  const test::DirectoryEntry tones = directory.Stations()[0];
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));

  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  const TfrmMainUi& main_ui = window->Ui();
  // The list's menu offers it with its key, as the other entries.
  QVERIFY(main_ui.pmnListView->actions().contains(main_ui.mntmFindStations));
  QCOMPARE(main_ui.mntmFindStations->text(), QStringLiteral("Find stations..."));
  QCOMPARE(main_ui.mntmFindStations->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  QVERIFY(main_ui.mntmFindStations->isShortcutVisibleInContextMenu());

  FindWindow* find = OpenFindWithKey(*window);
  QVERIFY(find != nullptr);
  const FindWindowUi& ui = find->Ui();
  QVERIFY(!find->isModal());
  QTRY_COMPARE_WITH_TIMEOUT(ui.lstResults->topLevelItemCount(), 4, 5000);  // the most-voted
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);

  // A slow directory: the window is busy, not blocked, and the search is cancelled.
  directory.SetFault(test::DirectoryFault::kSlow);
  Search(*find, QStringLiteral("radio"));
  QVERIFY(find->Busy());
  QVERIFY(ui.prgBusy->isVisible());
  QVERIFY(ui.btnCancel->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!directory.requests_to("/json/stations/search").empty(), 5000);
  QTest::mouseClick(ui.btnCancel, Qt::LeftButton);
  QVERIFY(!find->Busy());
  QVERIFY(!ui.prgBusy->isVisible());
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("Cancelled."));
  QCOMPARE(ui.lstResults->topLevelItemCount(), 4);  // the list it had stays
  directory.SetFault(test::DirectoryFault::kNone);

  // Everything, most votes first; sortable by bit rate as numbers.
  Search(*find, QString());
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStatus->text(), QStringLiteral("4 stations found."), 5000);
  QCOMPARE(Column(*ui.lstResults, kColumnVotes), (QStringList{"4210", "1532", "870", "311"}));
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("4 stations found."));
  QVERIFY(!ui.btnMore->isEnabled());  // less than a page
  QCOMPARE(directory.requests().back().query,
           std::string("limit=50&offset=0&hidebroken=true&order=votes&reverse=true"));
  QCOMPARE(directory.requests().back().user_agent, "Sonavire/" + std::string(SONAVIRE_TEST_VERSION));
  QVERIFY(QDir().mkpath(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)));
  QVERIFY(find->grab().save(
      QDir(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)).filePath(QStringLiteral("find-stations.png"))));
  QHeaderView* header = ui.lstResults->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(kColumnBitRate) + 10, header->height() / 2));
  QStringList by_rate = Column(*ui.lstResults, kColumnBitRate);
  if (ui.lstResults->header()->sortIndicatorOrder() == Qt::DescendingOrder)
    std::reverse(by_rate.begin(), by_rate.end());
  QCOMPARE(by_rate, (QStringList{"", "96 kbps", "128 kbps", "192 kbps"}));

  // The one station of a search by name plays from a double-click, counted once.
  Search(*find, QStringLiteral("tones"));
  QTRY_COMPARE_WITH_TIMEOUT(ui.lstResults->topLevelItemCount(), 1, 5000);
  QCOMPARE(directory.requests().back().query,
           std::string("name=tones&limit=50&offset=0&hidebroken=true&order=votes&reverse=true"));
  QTreeWidgetItem* row = ui.lstResults->topLevelItem(0);
  QCOMPARE(row->text(kColumnName), QStringLiteral("Sonavire Test Tones"));
  QCOMPARE(row->text(kColumnCountry), QStringLiteral("The Netherlands"));
  QCOMPARE(row->text(kColumnCodec), QStringLiteral("MP3"));
  QCOMPARE(row->text(kColumnTags), QStringLiteral("test,tones,sine"));
  DoubleClick(ui.lstResults->viewport(), ui.lstResults->visualItemRect(row).center());
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("Connecting to \u201CSonavire Test Tones\u201D\u2026"));
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStatus->text(), QStringLiteral("Playing \u201CSonavire Test Tones\u201D."),
                            10000);
  QTRY_COMPARE_WITH_TIMEOUT(main_ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
  QCOMPARE(window->Snapshot().url, tones.url_resolved);  // url_resolved before url
  QTRY_VERIFY_WITH_TIMEOUT(std::abs(RecentTone() - 440.0) < 5.0, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(directory.requests_to("/json/url/").size(), size_t{1}, 5000);
  QCOMPARE(directory.requests_to("/json/url/")[0].path, "/json/url/" + tones.stationuuid);
  QCOMPARE(window->Presets()->Count(), 0);                                              // played, not kept
  QTRY_COMPARE_WITH_TIMEOUT(window->Directory()->Client().Pending(), size_t{0}, 5000);  // all answered
  QCOMPARE(directory.requests_to("/json/url/").size(), size_t{1});

  // Add keeps it, with its id; the main list shows it selected.
  QTest::mouseClick(ui.btnAddPreset, Qt::LeftButton);
  QCOMPARE(window->Presets()->Count(), 1);
  const TRadioPreset& kept = window->Presets()->Items(0);
  QCOMPARE(kept.URL, tones.url_resolved);
  QCOMPARE(kept.Name, tones.name);
  QCOMPARE(kept.Genre, std::string("test, tones, sine"));
  QCOMPARE(kept.BitRate, 128);
  QCOMPARE(kept.DirectoryUuid, tones.stationuuid);
  QCOMPARE(Rows(*main_ui.lstvwStations), QStringList{"Sonavire Test Tones|128 kbps"});
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("Added \u201CSonavire Test Tones\u201D to the presets."));
  QTest::mouseClick(ui.btnAddPreset, Qt::LeftButton);
  QCOMPARE(window->Presets()->Count(), 1);

  // Played from the presets, it is counted again: one more play.
  DoubleClickRow(*main_ui.lstvwStations, 0);
  QTRY_COMPARE_WITH_TIMEOUT(directory.requests_to("/json/url/").size(), size_t{2}, 5000);

  // Refresh: the directory has renamed it and raised its bit rate. (The preset kept the
  // directory's name while the stream announced its own; it is stopped so it learns
  // nothing more.)
  QTRY_COMPARE_WITH_TIMEOUT(main_ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 5000);
  QCOMPARE(window->Presets()->Items(0).Name, tones.name);
  main_ui.mntmStop->trigger();
  std::vector<test::DirectoryEntry> renamed = directory.Stations();
  renamed[0].name = "Sonavire Tones HQ";
  renamed[0].bitrate = 320;
  directory.SetStations(renamed);
  QTest::mouseClick(ui.btnRefresh, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QCOMPARE(ui.lblStatus->text(),
           QStringLiteral("The directory knows 1 of 1 saved stations; 1 changed: "
                          "Sonavire Test Tones: named \"Sonavire Tones HQ\", 320 kbps."));
  QCOMPARE(directory.requests_to("/json/stations/byuuid")[0].body, "uuids=" + tones.stationuuid);
  QCOMPARE(Rows(*main_ui.lstvwStations), QStringList{"Sonavire Tones HQ|320 kbps"});

  // Closing the main window saves it with its id, and closes the Find window.
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(window->close());
  QVERIFY(!find->isVisible());
  const QByteArray saved = folder.Read();
  QVERIFY2(saved.contains("DirectoryUuid=" + QByteArray::fromStdString(tones.stationuuid)),
           saved.constData());
  TPresets again;
  again.LoadFromFile(QFile::encodeName(folder.ini).toStdString());
  QCOMPARE(again.Count(), 1);
  QCOMPARE(again.Items(0).DirectoryUuid, tones.stationuuid);
  QCOMPARE(again.Items(0).Name, std::string("Sonavire Tones HQ"));
}

void FindWindowStationTest::openedWithNothingTypedItListsTheMostVotedUnderADownArrow() {
  test::FakeDirectory directory(Shuffled(test::SampleStations("http://127.0.0.1:9")));
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  FindWindow* find = OpenFindWithKey(*window);
  QVERIFY(find != nullptr);
  const FindWindowUi& ui = find->Ui();
  QVERIFY(ui.edtSearch->text().isEmpty());

  // Nothing typed: the directory's most-voted stations, most first, ready to play.
  QTRY_COMPARE_WITH_TIMEOUT(ui.lstResults->topLevelItemCount(), 4, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QCOMPARE(Column(*ui.lstResults, kColumnVotes), (QStringList{"4210", "1532", "870", "311"}));
  QCOMPARE(Column(*ui.lstResults, kColumnName)[0], QStringLiteral("Sonavire Test Tones"));
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("The 4 most-voted stations."));
  QCOMPARE(ui.lstResults->currentItem(), ui.lstResults->topLevelItem(0));
  QCOMPARE(directory.requests().size(), size_t{1});
  QCOMPARE(directory.requests()[0].path, std::string("/json/stations/topvote"));
  QCOMPARE(directory.requests()[0].query, std::string("limit=50&offset=0&hidebroken=true"));

  // The arrow over Votes points the way the rows go: down for most votes first, and up
  // once a click on the header puts the fewest first.
  QHeaderView* header = ui.lstResults->header();
  QCOMPARE(header->sortIndicatorSection(), int{kColumnVotes});
  QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
  QCOMPARE(ArrowDirection(*header, kColumnVotes), 1);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(kColumnVotes) + 10, header->height() / 2));
  QCOMPARE(Column(*ui.lstResults, kColumnVotes), (QStringList{"311", "870", "1532", "4210"}));
  QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
  QCOMPARE(ArrowDirection(*header, kColumnVotes), -1);

  // A search typed later replaces them.
  Search(*find, QStringLiteral("jazz"));
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStatus->text(), QStringLiteral("1 stations found."), 5000);
  QCOMPARE(Column(*ui.lstResults, kColumnName), QStringList{QStringLiteral("Jazz Loft Radio")});
  QCOMPARE(directory.requests().back().path, std::string("/json/stations/search"));
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(window->close());
}

void FindWindowStationTest::aSearchWhileTheOpeningListComesGoesBeforeIt() {
  test::FakeDirectory directory(test::SampleStations("http://127.0.0.1:9"));
  directory.SetFault(test::DirectoryFault::kSlow);  // the list on opening is held back
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  FindWindow* find = OpenFindWithKey(*window);
  QVERIFY(find != nullptr);
  const FindWindowUi& ui = find->Ui();
  QTRY_COMPARE_WITH_TIMEOUT(directory.requests().size(), size_t{1}, 5000);
  QVERIFY(find->Busy());
  QVERIFY(ui.btnSearch->isEnabled());
  directory.SetFault(test::DirectoryFault::kNone);
  Search(*find, QStringLiteral("jazz"));
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QCOMPARE(ui.lblStatus->text(), QStringLiteral("1 stations found."));
  QCOMPARE(Column(*ui.lstResults, kColumnName), QStringList{QStringLiteral("Jazz Loft Radio")});
  QVERIFY(window->Directory()->Client().Pending() == 0);  // the list was cancelled, not awaited
  QVERIFY(window->close());
}

void FindWindowStationTest::aPlayThatFailsSaysSoInTheStatusLine() {
  std::vector<test::DirectoryEntry> stations = test::SampleStations("http://127.0.0.1:9");
  stations.resize(1);
  stations[0].name = "Gone Radio";
  stations[0].url = stations[0].url_resolved = RefusedLocalUrl().toStdString();
  test::FakeDirectory directory(stations);
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  FindWindow* find = OpenFindWithKey(*window);
  QVERIFY(find != nullptr);
  const FindWindowUi& ui = find->Ui();
  QTRY_COMPARE_WITH_TIMEOUT(ui.lstResults->topLevelItemCount(), 1, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QTreeWidgetItem* row = ui.lstResults->topLevelItem(0);
  DoubleClick(ui.lstResults->viewport(), ui.lstResults->visualItemRect(row).center());
  const QString failed = QStringLiteral("\u201CGone Radio\u201D could not be played: ");
  QTRY_VERIFY2_WITH_TIMEOUT(ui.lblStatus->text().startsWith(failed), qPrintable(ui.lblStatus->text()), 10000);
  // In plain words: the failure's own line, one sentence, no code and no markup.
  const QString why = ui.lblStatus->text().mid(failed.size());
  QVERIFY2(why.size() > 3 && why.endsWith(QLatin1Char('.')), qPrintable(why));
  QVERIFY2(!why.contains(QLatin1Char('\r')) && !why.contains(QLatin1Char('<')), qPrintable(why));
  QVERIFY(!ui.lblStatus->text().contains(QStringLiteral("Playing")));
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), size_t{1}, 5000);  // the main window's box as ever
  QVERIFY2(boxes.Boxes()[0].text.contains(why.chopped(1)), qPrintable(boxes.Boxes()[0].text));
  QVERIFY(window->close());
}

void FindWindowStationTest::eachClickOfADoubleClickActivatingARowIsOnePlayCountedOnce() {
  // A station that takes the connection and never answers: its play stays connecting.
  const test::UniqueFd silent = test::ListenOnLoopback(0);
  std::vector<test::DirectoryEntry> stations = test::SampleStations("http://127.0.0.1:9");
  stations.resize(2);
  stations[0].url = stations[0].url_resolved =
      "http://127.0.0.1:" + std::to_string(test::BoundPort(silent.get())) + "/stream";
  test::FakeDirectory directory(stations);
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY", QByteArray::fromStdString(directory.base_url()));
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  FindWindow* find = OpenFindWithKey(*window);
  QVERIFY(find != nullptr);
  const FindWindowUi& ui = find->Ui();
  QTRY_COMPARE_WITH_TIMEOUT(ui.lstResults->topLevelItemCount(), 2, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  SingleClickStyle style;
  ui.lstResults->setStyle(&style);

  // The two clicks of a double-click, each activating the row on this desktop: one play.
  QTreeWidgetItem* row = ui.lstResults->topLevelItem(0);
  const QPoint middle = ui.lstResults->visualItemRect(row).center();
  Click(ui.lstResults->viewport(), middle);
  const engine::OpenId opened = window->Snapshot().open;
  QVERIFY(opened != 0);
  Click(ui.lstResults->viewport(), middle);
  QCOMPARE(window->Snapshot().open, opened);  // not opened again
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Connecting);
  directory::DirectoryClient& client = window->Directory()->Client();
  QTRY_COMPARE_WITH_TIMEOUT(client.Pending(), size_t{0}, 5000);  // every count sent is answered
  QCOMPARE(directory.requests_to("/json/url/").size(), size_t{1});

  // Another station is another play, and so is the first again once the other has begun.
  QTreeWidgetItem* other = ui.lstResults->topLevelItem(1);
  Click(ui.lstResults->viewport(), ui.lstResults->visualItemRect(other).center());
  QVERIFY(window->Snapshot().open != opened);
  Click(ui.lstResults->viewport(), middle);
  QTRY_COMPARE_WITH_TIMEOUT(client.Pending(), size_t{0}, 5000);
  QCOMPARE(directory.requests_to("/json/url/").size(), size_t{3});
  ui.lstResults->setStyle(nullptr);
  QVERIFY(window->close());
}

void FindWindowStationTest::withoutANetworkTheWindowSaysSoAndNothingElseBreaks() {
  ScopedEnvironment environment;
  environment.Set("SONAVIRE_DIRECTORY",
                  QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(test::ClosedLoopbackPort()));
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  FindWindow* find = OpenFindWithKey(*window);
  QVERIFY(find != nullptr);
  Search(*find, QStringLiteral("jazz"));
  QTRY_VERIFY_WITH_TIMEOUT(!find->Busy(), 5000);
  QCOMPARE(find->Ui().lblStatus->text(), QStringLiteral("The station directory cannot be reached."));
  QCOMPARE(find->Ui().lstResults->topLevelItemCount(), 0);
  QVERIFY(find->Ui().btnSearch->isEnabled());
  QVERIFY(boxes.Boxes().empty());
  // The main window goes on as before.
  TypeAndAdd(*window, QStringLiteral("http://127.0.0.1:9/stream"));
  QCOMPARE(window->Presets()->Count(), 1);
  QVERIFY(window->close());
}

QTEST_MAIN(FindWindowStationTest)
#include "find_window_station_test.moc"
