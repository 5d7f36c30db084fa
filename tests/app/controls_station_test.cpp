// Playing and stopping from the keyboard, as a user does: Enter on a selected row plays
// it, Ctrl+S stops without closing (the window goes idle), Ctrl+P plays the last station
// again; the list's context menu offers the same. Real engine, loopback station, sound to
// SDL's dummy driver.

#include <QMenu>
#include <QTest>

#include "app/label.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class ControlsStationTest : public QObject {
  Q_OBJECT
 private slots:
  void enterPlaysStopStopsAndPlayAgainResumes();
};

void ControlsStationTest::enterPlaysStopStopsAndPlayAgainResumes() {
  test::TestStation station;
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, QString::fromStdString(station.url()));

  // Enter on the selected row plays it, as the double-click does.
  StationListView& list = *ui.lstvwStations;
  list.setFocus();
  list.setCurrentItem(list.topLevelItem(0));
  list.topLevelItem(0)->setSelected(true);
  QTest::keyClick(&list, Qt::Key_Return);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
  QTRY_COMPARE(ui.stsbrMain->PanelText(1), QStringLiteral("You are enjoying music!"));

  // Ctrl+S, typed while the edit box has the focus: the station stops and nothing is typed.
  ui.edtNewStation->setFocus();
  const QString typed = ui.edtNewStation->text();
  QTest::keyClick(ui.edtNewStation, Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Idle);
  QCOMPARE(ui.lblPlaying->Caption(), QStringLiteral("[No station is active]"));
  QCOMPARE(ui.lblStation->Caption(), QString());
  QTRY_COMPARE(ui.stsbrMain->PanelText(1),
               QStringLiteral("I'm just sitting here, doing nothing, being idle..."));
  QCOMPARE(ui.edtNewStation->text(), typed);
  const int connections = station.connections();

  // Ctrl+P plays it again: a new connection.
  QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
  QCOMPARE(station.connections(), connections + 1);

  // The context menu offers both, with their keys.
  QStringList entries;
  for (const QAction* action : ui.pmnListView->actions())
    if (!action->isSeparator()) entries << action->text() + QLatin1Char('|') + action->shortcut().toString();
  QCOMPARE(entries, (QStringList{"Delete selected preset|Ctrl+Del", "Rename|F2", "Stop|Ctrl+S",
                                 "Play again|Ctrl+P", "Find stations...|Ctrl+F", "History...|Ctrl+H",
                                 "Save this song|Ctrl+Shift+S", "Record|Ctrl+R"}));
  ui.mntmStop->trigger();
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Idle);
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(window->close());
}

QTEST_MAIN(ControlsStationTest)
#include "controls_station_test.moc"
