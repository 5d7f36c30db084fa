// The History window on a history file in a temporary XDG_DATA_HOME (100,000 entries, the
// cap, for the load; 3,000 for the rest): Ctrl+H and the station list's context menu open it, it lists the
// entries newest first (lines that do not read left out), filters by text and by
// station, copies lines, and goes when the main window closes.

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/history_link.h"
#include "app/history_model.h"
#include "app/history_window.h"
#include "gui_support.h"
#include "history/history_file.h"
#include "history/line_format.h"
#include "scoped_environment.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// The load test reads a full history; the others a short one, which shows the same.
constexpr int kFullHistory = static_cast<int>(history::kHistoryCap);
constexpr int kShortHistory = 3000;

// Entry n: one of three stations, a title that names n and has a tab and a line break.
history::Entry NumberedEntry(int n) {
  const int station = n % 3;
  return history::Entry{history::LocalTime{1'700'000'000 + n * 60, 3600},
                        station == 2 ? "Caf\xC3\xA9 Radio" : "Station " + std::to_string(station),
                        "http://127.0.0.1/" + std::to_string(station),
                        "Artist " + std::to_string(n) + " - Tab\there\nNew"};
}

}  // namespace

class HistoryWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->Set("XDG_DATA_HOME", data_.path().toUtf8());
    history_path_ = data_.filePath(QStringLiteral("sonavire/history.tsv")).toStdString();
    QVERIFY(QDir().mkpath(data_.filePath(QStringLiteral("sonavire"))));
    entries_ =
        QByteArray(QTest::currentTestFunction()) == "listsTheFileNewestFirst" ? kFullHistory : kShortHistory;
    std::ofstream file(history_path_, std::ios::binary);
    for (int n = 0; n < entries_; ++n) {
      file << history::FormatLine(NumberedEntry(n));
      if (n == 500) file << "a line that does not read\n";
    }
    file.close();
    window_ = OpenWindow(folder_.ini);
    QVERIFY(Activate(window_.get()));
  }
  void cleanup() {
    window_.reset();
    environment_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void historyEntryShowsItsKeyInTheContextMenu();
  void listsTheFileNewestFirst();
  void filtersByTextAndStation();
  void copiesTheSelectedLines();
  void closesWithTheMainWindow();
  void escapeClosesIt();
  void keepsTheNewestWithinTheCap();

 private:
  // Opens the History window with Ctrl+H and waits for the file's entries in it.
  HistoryWindow* OpenHistory() {
    QTest::keyClick(window_.get(), Qt::Key_H, Qt::ControlModifier);
    HistoryWindow* history = window_->History().Window();
    if (history == nullptr || !history->isVisible()) return nullptr;
    if (!QTest::qWaitFor([&] { return history->Model().Loaded(); }, 10'000)) return nullptr;
    return history;
  }
  int ShownRows(HistoryWindow* history) const { return history->Table()->model()->rowCount(); }
  QString ShownTitle(HistoryWindow* history, int row) const {
    return history->Table()->model()->index(row, HistoryModel::kTitleColumn).data().toString();
  }

  BoxWatcher boxes_;
  int entries_ = 0;  // in the file
  QTemporaryDir data_;
  std::string history_path_;
  PresetFolder folder_;
  std::unique_ptr<ScopedEnvironment> environment_;
  std::unique_ptr<TfrmMain> window_;
};

void HistoryWindowTest::historyEntryShowsItsKeyInTheContextMenu() {
  QAction* entry = window_->History().HistoryAction();
  QVERIFY(window_->Ui().pmnListView->actions().contains(entry));
  QCOMPARE(entry->text(), QStringLiteral("History..."));
  QCOMPARE(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
  QVERIFY(entry->isShortcutVisibleInContextMenu());
  QCOMPARE(window_->History().Path(), history_path_);
  // The menu's entry opens it too.
  entry->trigger();
  QVERIFY(window_->History().Window() != nullptr);
  QTRY_VERIFY(window_->History().Window()->isVisible());
}

void HistoryWindowTest::listsTheFileNewestFirst() {
  QElapsedTimer clock;
  clock.start();
  HistoryWindow* history = OpenHistory();
  QVERIFY(history != nullptr);
  const qint64 loaded_ms = clock.elapsed();
  std::printf("History window: %d entries shown %lld ms after Ctrl+H\n", entries_,
              static_cast<long long>(loaded_ms));
  QVERIFY(!history->isModal());
  QVERIFY(history->isWindow());
  QCOMPARE(ShownRows(history), entries_);
  QCOMPARE(ShownTitle(history, 0), QStringLiteral("Artist 99999 - Tab\there\nNew"));
  QCOMPARE(ShownTitle(history, entries_ - 1), QStringLiteral("Artist 0 - Tab\there\nNew"));
  // Time started, title, station.
  QAbstractItemModel* shown = history->Table()->model();
  QCOMPARE(shown->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Started"));
  QCOMPARE(shown->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Title"));
  QCOMPARE(shown->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Station"));
  // 1,700,000,000 + 99,999 minutes, at +01:00.
  QCOMPARE(shown->index(0, HistoryModel::kStartedColumn).data().toString(),
           QStringLiteral("2024-01-23 09:52:20"));
  QCOMPARE(shown->index(0, HistoryModel::kStationColumn).data().toString(), QStringLiteral("Station 0"));
  QCOMPARE(history->findChild<QLabel*>(QStringLiteral("lblHistoryCount"))->text(),
           QStringLiteral("100000 titles"));
}

void HistoryWindowTest::filtersByTextAndStation() {
  HistoryWindow* history = OpenHistory();
  QVERIFY(history != nullptr);
  // Case ignored; the title's text.
  QTest::keyClicks(history->TextFilter(), QStringLiteral("aRTIST 299 "));
  QCOMPARE(ShownRows(history), 1);
  QCOMPARE(ShownTitle(history, 0), QStringLiteral("Artist 299 - Tab\there\nNew"));
  history->TextFilter()->clear();
  QCOMPARE(ShownRows(history), entries_);
  // The station's name matches too, accents and all.
  QTest::keyClicks(history->TextFilter(), QStringLiteral("CAFÉ"));
  QCOMPARE(ShownRows(history), entries_ / 3);

  // The station filter: all, then each station once, by name.
  QComboBox* stations = history->StationFilter();
  QCOMPARE(stations->count(), 4);
  QCOMPARE(stations->itemText(0), QStringLiteral("All stations"));
  QCOMPARE(stations->itemText(1), QStringLiteral("Café Radio"));
  QCOMPARE(stations->itemText(2), QStringLiteral("Station 0"));
  QCOMPARE(stations->itemText(3), QStringLiteral("Station 1"));
  stations->setCurrentIndex(2);  // Station 0 with "café": nothing
  QCOMPARE(ShownRows(history), 0);
  history->TextFilter()->clear();
  QCOMPARE(ShownRows(history), entries_ / 3);
  QCOMPARE(ShownTitle(history, 0), QStringLiteral("Artist 2997 - Tab\there\nNew"));
  QTest::keyClicks(history->TextFilter(), QStringLiteral("artist 299"));  // 2991, 2994, 2997 of station 0
  QCOMPARE(ShownRows(history), 3);
  QCOMPARE(history->findChild<QLabel*>(QStringLiteral("lblHistoryCount"))->text(),
           QStringLiteral("3 of 3000 titles"));
  stations->setCurrentIndex(0);
  QCOMPARE(ShownRows(history), 11);  // 299 and 2990 to 2999
}

void HistoryWindowTest::copiesTheSelectedLines() {
  HistoryWindow* history = OpenHistory();
  QVERIFY(history != nullptr);
  QVERIFY(Activate(history));
  QTableView* table = history->Table();
  table->setFocus();
  table->selectRow(1);
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  const QString second = QStringLiteral(
      "2023-11-17T01:11:20+01:00\tArtist 2998 - Tab\there\nNew\tStation 1\thttp://127.0.0.1/1");
  QCOMPARE(QApplication::clipboard()->text(), second);

  // The table's context menu has Copy, with its key, for several lines at once.
  QVERIFY(table->actions().contains(history->CopyAction()));
  QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
  QCOMPARE(history->CopyAction()->text(), QStringLiteral("Copy"));
  QCOMPARE(history->CopyAction()->shortcut(), QKeySequence(QKeySequence::Copy));
  QVERIFY(history->CopyAction()->isShortcutVisibleInContextMenu());
  table->selectionModel()->select(table->model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  history->CopyAction()->trigger();
  QCOMPARE(QApplication::clipboard()->text(),
           QStringLiteral(
               "2023-11-17T01:12:20+01:00\tArtist 2999 - Tab\there\nNew\tCafé Radio\thttp://127.0.0.1/2\n") +
               second);
}

void HistoryWindowTest::closesWithTheMainWindow() {
  HistoryWindow* history = OpenHistory();
  QVERIFY(history != nullptr);
  QVERIFY(window_->close());
  QVERIFY(!history->isVisible());
}

void HistoryWindowTest::escapeClosesIt() {
  HistoryWindow* history = OpenHistory();
  QVERIFY(history != nullptr);
  QTest::keyClick(history->TextFilter(), Qt::Key_Escape);
  QVERIFY(!history->isVisible());
}

void HistoryWindowTest::keepsTheNewestWithinTheCap() {
  // A cap of 10 and its slack of 1: the eleventh row stays, the twelfth makes it ten.
  HistoryModel model(nullptr, 10);
  std::vector<history::Entry> loaded;
  for (int n = 0; n < 5; ++n) loaded.push_back(NumberedEntry(n));
  model.SetEntries(loaded);
  for (int n = 5; n < 11; ++n) model.Add(NumberedEntry(n));
  QCOMPARE(model.rowCount(), 11);
  model.Add(NumberedEntry(11));
  QCOMPARE(model.rowCount(), 10);
  QCOMPARE(model.Row(0).title, QString::fromStdString(NumberedEntry(11).title));
  QCOMPARE(model.Row(9).title, QString::fromStdString(NumberedEntry(2).title));
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
