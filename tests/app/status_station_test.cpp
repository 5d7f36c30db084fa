// The status pass in the window against the real engine playing the loopback test
// station (sound to SDL's dummy driver): a memo whose tags stay the same is left alone,
// the station list is rebuilt only when the preset learns something new, and a deleted
// playing preset learns nothing while its stream plays on.

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <string>

#include "app/label.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// A mark a test puts on a row; a rebuild of the list makes new rows without it.
constexpr int kMarkRole = Qt::UserRole + 77;

// Long enough for three status passes. The waits of this length show that a status pass
// changes nothing, which only letting passes run can show.
constexpr int kThreePassesMs = 1700;

}  // namespace

class StatusStationTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    folder_ = std::make_unique<PresetFolder>();
    window_ = OpenWindow(folder_->ini);
    QVERIFY(Activate(window_.get()));
  }
  void cleanup() {
    window_.reset();
    folder_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void unchangedTagsLeaveTheMemoScrollAndSelection();
  void listIsRebuiltOnlyWhenAStoredValueChanges_data();
  void listIsRebuiltOnlyWhenAStoredValueChanges();
  void deletedPlayingPresetLearnsNothingWhileItPlaysOn();

 private:
  const TfrmMainUi& Ui() const { return window_->Ui(); }
  StationListView* List() const { return Ui().lstvwStations; }

  // Adds url and double-clicks its row.
  void Play(const std::string& url) {
    const QString shown = QString::fromStdString(url);
    TypeAndAdd(*window_, shown);
    const int row = RowOf(*List(), shown);
    QVERIFY(row >= 0);
    DoubleClickRow(*List(), row);
    QTRY_COMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  }

  BoxWatcher boxes_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void StatusStationTest::unchangedTagsLeaveTheMemoScrollAndSelection() {
  test::StationConfig config;
  config.titles = {"Tone - Only"};
  // Enough lines, and one long enough, for both scroll bars to have room.
  for (int n = 0; n < 40; ++n)
    config.extra_headers.emplace_back("X-Line-" + std::to_string(n), "value " + std::to_string(n));
  config.extra_headers.emplace_back("X-Long", std::string(400, 'w'));
  test::TestStation station(config);
  Play(station.url());
  QPlainTextEdit* memo = Ui().mRawData;
  QTRY_VERIFY(memo->toPlainText().endsWith(QLatin1String("\nStreamTitle = Tone - Only")));
  QVERIFY(memo->toPlainText().contains(QLatin1String("\nX-Line-39 = value 39\n")));

  QTextCursor selection(memo->document());
  selection.setPosition(30);
  selection.setPosition(75, QTextCursor::KeepAnchor);
  memo->setTextCursor(selection);
  QScrollBar* down = memo->verticalScrollBar();
  QScrollBar* across = memo->horizontalScrollBar();
  QVERIFY(down->maximum() > 10);
  QVERIFY(across->maximum() > 10);
  down->setValue(down->maximum() / 2);
  across->setValue(across->maximum() / 2);
  const int down_at = down->value();
  const int across_at = across->value();
  QSignalSpy replaced(memo->document(), &QTextDocument::contentsChange);

  QTest::qWait(kThreePassesMs);
  QCOMPARE(replaced.count(), 0);
  QCOMPARE(down->value(), down_at);
  QCOMPARE(across->value(), across_at);
  QCOMPARE(memo->textCursor().anchor(), 30);
  QCOMPARE(memo->textCursor().position(), 75);
  QCOMPARE(Ui().lblPlaying->Caption(), QStringLiteral("Tone - Only"));
}

void StatusStationTest::listIsRebuiltOnlyWhenAStoredValueChanges_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("named");
  // The station sends "icy-br: 128": the value read is "128", the blank being HTTP's.
  QTest::newRow("named, bit rate with a blank") << "Marked FM" << true;
  // "icy-name: " with nothing after it: the entry is dropped and the URL stays the caption.
  QTest::newRow("no name") << "" << false;
}

void StatusStationTest::listIsRebuiltOnlyWhenAStoredValueChanges() {
  QFETCH(QString, name);
  QFETCH(bool, named);
  test::StationConfig config;
  config.name = name.toStdString();
  test::TestStation station(config);
  const QString url = QString::fromStdString(station.url());
  Play(station.url());

  // The first passes learn the station: the row is rebuilt with what was learned.
  const QString caption = named ? name : url;
  QTRY_COMPARE(Rows(*List()), QStringList{caption + QStringLiteral("|128 kbps")});
  QTRY_COMPARE(window_->ActivePreset()->Metaint, 8192);
  QCOMPARE(Ui().lblStation->Caption(), named ? caption : QString());

  // From then on nothing changes, and the row the test marked stays the same row.
  List()->topLevelItem(0)->setData(0, kMarkRole, QStringLiteral("marked"));
  QTest::qWait(kThreePassesMs);
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  QCOMPARE(List()->topLevelItem(0)->data(0, kMarkRole).toString(), QStringLiteral("marked"));
  QCOMPARE(Rows(*List()), QStringList{caption + QStringLiteral("|128 kbps")});
  QCOMPARE(window_->ActivePreset()->Name, named ? caption.toStdString() : std::string());
  QCOMPARE(window_->ActivePreset()->BitRate, 128);
}

void StatusStationTest::deletedPlayingPresetLearnsNothingWhileItPlaysOn() {
  test::TestStation station;
  const QString url = QString::fromStdString(station.url());
  Play(station.url());
  const engine::OpenId playing = window_->Snapshot().open;
  QTRY_COMPARE(Rows(*List()), QStringList{QStringLiteral("Sonavire Test Station|128 kbps")});

  // Ctrl+Del on its row, as a user would.
  Click(List()->viewport(), List()->visualItemRect(List()->topLevelItem(0)).center());
  QTest::keyClick(List(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(List()->topLevelItemCount(), 0);
  QCOMPARE(window_->ActivePreset(), nullptr);

  // The same URL added again is a new preset, which the playing stream does not teach.
  TypeAndAdd(*window_, url);
  QTest::qWait(kThreePassesMs);
  QCOMPARE(window_->Snapshot().open, playing);
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  QCOMPARE(Ui().lblStation->Caption(), QStringLiteral("Sonavire Test Station"));
  QCOMPARE(Ui().stsbrMain->PanelText(1), QStringLiteral("You are enjoying music!"));
  QCOMPARE(Rows(*List()), QStringList{url + QStringLiteral("|0 kbps")});
  QCOMPARE(window_->Presets()->Items(0).Name, std::string());
}

QTEST_MAIN(StatusStationTest)
#include "status_station_test.moc"
