// The history through the window, against the real engine playing two loopback test
// stations in turn (sound to SDL's dummy driver), with a temporary XDG_DATA_HOME: each
// title heard for 10 s becomes one line of history.tsv with the station's name and URL
// and the time it began, in order, and appears at the top of the open History window; a
// title left for another station before its 10 s is not recorded; a file that then
// cannot be written is told in status panel 1 while the stream plays on.
//
// The heard time runs on a ManualTimekeeper: the test moves it on while a title shows, so
// the 10 s are checked to the tenth without waiting for them. The stations change titles
// every 3 s of real stream time, and nothing is burst. About 10 s.

#include <QComboBox>
#include <QDateTime>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/history_link.h"
#include "app/history_model.h"
#include "app/history_window.h"
#include "app/status_bar.h"
#include "gui_support.h"
#include "history/history_file.h"
#include "manual_timekeeper.h"
#include "scoped_environment.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr double kTitlePeriodSeconds = 3.0;
// The next title shows within its period; a connection and a status pass add a little.
constexpr int kNextTitleWithinMs = 8'000;
// The most a title's start may be off from when the test saw it show, in seconds: the
// file keeps whole seconds.
constexpr int64_t kStartSlackSeconds = 2;

test::StationConfig StationNamed(const std::string& name, const std::string& prefix) {
  test::StationConfig config;
  config.name = name;
  config.titles = {prefix + " - One", prefix + " - Two"};
  config.title_period_seconds = kTitlePeriodSeconds;
  config.burst_seconds = 0;
  config.metaint = 2000;  // a title arrives within an eighth of a second of its audio
  return config;
}

struct ShownEntry {
  QString title;
  int64_t at = 0;  // Unix seconds
};

}  // namespace

class HistoryStationTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    environment_.Set("XDG_DATA_HOME", data_.path().toUtf8());
    window_ = OpenWindow(folder_.ini);
    QVERIFY(Activate(window_.get()));
    auto time = std::make_unique<test::ManualTimekeeper>();
    time_ = time.get();
    window_->History().UseTimekeeper(std::move(time));
    // Every title the window shows, with when it began to show.
    connect(window_.get(), &TfrmMain::nowPlayingChanged, this, [this] {
      const QString title = window_->NowPlaying().title;
      if (!title.isEmpty() && (shown_.empty() || shown_.back().title != title))
        shown_.push_back(ShownEntry{title, QDateTime::currentSecsSinceEpoch()});
    });
  }
  void cleanup() {
    window_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void titlesOfTwoStationsGoToTheHistory();

 private:
  std::string HistoryPath() const {
    return data_.filePath(QStringLiteral("sonavire/history.tsv")).toStdString();
  }
  // Adds url and double-clicks its row.
  void Play(const std::string& url) {
    const QString shown = QString::fromStdString(url);
    TypeAndAdd(*window_, shown);
    const int row = RowOf(*window_->Ui().lstvwStations, shown);
    QVERIFY(row >= 0);
    DoubleClickRow(*window_->Ui().lstvwStations, row);
    QTRY_COMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  }
  // Waits until the window shows title.
  bool WaitForTitle(const QString& title) {
    return QTest::qWaitFor([&] { return window_->NowPlaying().title == title; }, kNextTitleWithinMs);
  }
  // The title showing now is heard for 10 s: recorded at 10 s, not a tenth before. The
  // record comes at once (the History window is open), without the event loop.
  bool HearTenSeconds(HistoryWindow* history) {
    const int rows = history->Model().rowCount();
    time_->Advance(std::chrono::milliseconds(9'900));
    if (history->Model().rowCount() != rows) {
      qWarning("recorded after 9.9 s");
      return false;
    }
    time_->Advance(std::chrono::milliseconds(100));
    if (history->Model().rowCount() != rows + 1) {
      qWarning("not recorded after 10 s");
      return false;
    }
    return true;
  }

  BoxWatcher boxes_;
  QTemporaryDir data_;
  ScopedEnvironment environment_;
  PresetFolder folder_;
  std::unique_ptr<TfrmMain> window_;
  test::ManualTimekeeper* time_ = nullptr;  // the history's, owned by it
  std::vector<ShownEntry> shown_;
};

void HistoryStationTest::titlesOfTwoStationsGoToTheHistory() {
  test::TestStation first(StationNamed("First FM", "Alpha"));
  test::TestStation second(StationNamed("Second FM", "Beta"));

  // The History window is open from the start; it has nothing to show yet.
  QTest::keyClick(window_.get(), Qt::Key_H, Qt::ControlModifier);
  HistoryWindow* history = window_->History().Window();
  QVERIFY(history != nullptr);
  QTRY_VERIFY(history->Model().Loaded());
  QCOMPARE(history->Model().rowCount(), 0);
  QVERIFY(Activate(window_.get()));

  Play(first.url());
  QVERIFY(WaitForTitle(QStringLiteral("Alpha - One")));
  QVERIFY(HearTenSeconds(history));
  QCOMPARE(history->Model().Row(0).title, QStringLiteral("Alpha - One"));
  // The next title is heard for 5 s only: the station changes before its 10 s.
  QVERIFY(WaitForTitle(QStringLiteral("Alpha - Two")));
  time_->Advance(std::chrono::seconds(5));
  QCOMPARE(history->Model().rowCount(), 1);

  Play(second.url());
  QVERIFY(WaitForTitle(QStringLiteral("Beta - One")));
  QVERIFY(HearTenSeconds(history));
  QCOMPARE(history->Model().Row(0).title, QStringLiteral("Beta - One"));
  QTRY_COMPARE(history::ReadHistory(HistoryPath()).size(), size_t{2});

  // The file: one line per title, oldest first, with the station's name (learned from the
  // stream) and URL and the local time the title began to show.
  const std::vector<history::Entry> entries = history::ReadHistory(HistoryPath());
  const struct {
    const char* station_name;
    std::string station_url;
    const char* title;
    size_t shown;  // in shown_
  } expected[] = {
      {"First FM", first.url(), "Alpha - One", 0},
      {"Second FM", second.url(), "Beta - One", 2},
  };
  QVERIFY(shown_.size() >= 3);
  QCOMPARE(shown_[1].title, QStringLiteral("Alpha - Two"));
  for (size_t n = 0; n < entries.size(); ++n) {
    const history::Entry& entry = entries[n];
    const ShownEntry& shown = shown_[expected[n].shown];
    QCOMPARE(QString::fromStdString(entry.title), QString::fromLatin1(expected[n].title));
    QCOMPARE(QString::fromStdString(entry.station_name), QString::fromLatin1(expected[n].station_name));
    QCOMPARE(entry.station_url, expected[n].station_url);
    QCOMPARE(shown.title, QString::fromLatin1(expected[n].title));
    QVERIFY2(std::abs(entry.started.unix_seconds - shown.at) <= kStartSlackSeconds,
             qPrintable(QStringLiteral("entry %1 started at %2, shown at %3")
                            .arg(n)
                            .arg(entry.started.unix_seconds)
                            .arg(shown.at)));
    const QDateTime local = QDateTime::fromSecsSinceEpoch(entry.started.unix_seconds);
    QCOMPARE(entry.started.utc_offset_seconds, local.offsetFromUtc());
  }

  // The file cannot be written any more: a folder stands where it was.
  QVERIFY(QFile::remove(QString::fromStdString(HistoryPath())));
  QVERIFY(QDir().mkdir(QString::fromStdString(HistoryPath())));
  QVERIFY(WaitForTitle(QStringLiteral("Beta - Two")));
  QVERIFY(HearTenSeconds(history));
  const QString message = QStringLiteral("The history cannot be saved to %1: Is a directory")
                              .arg(QString::fromStdString(HistoryPath()));
  QTRY_COMPARE(window_->Ui().stsbrMain->PanelText(1), message);
  // It stays past the next status passes, and the stream plays on.
  QTest::qWait(1200);  // two status passes leave it: only letting them run can show it
  QCOMPARE(window_->Ui().stsbrMain->PanelText(1), message);
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  QCOMPARE(window_->Snapshot().url, second.url());

  // The window has all three, newest first, and both stations to filter by.
  QStringList titles;
  for (int row = 0; row < history->Model().rowCount(); ++row) titles << history->Model().Row(row).title;
  QCOMPARE(titles, (QStringList{QStringLiteral("Beta - Two"), QStringLiteral("Beta - One"),
                                QStringLiteral("Alpha - One")}));
  QCOMPARE(history->Model().Row(0).station_name, QStringLiteral("Second FM"));
  QCOMPARE(history->Model().Row(0).station_url, QString::fromStdString(second.url()));
  QVERIFY(QDir().mkpath(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)));
  QVERIFY(history->grab().save(
      QDir(QStringLiteral(SONAVIRE_SCREENSHOT_DIR)).filePath(QStringLiteral("history.png"))));
  QComboBox* stations = history->StationFilter();
  QCOMPARE(stations->count(), 3);
  stations->setCurrentIndex(stations->findText(QStringLiteral("First FM")));
  QCOMPARE(history->Table()->model()->rowCount(), 1);
}

QTEST_MAIN(HistoryStationTest)
#include "history_station_test.moc"
