// A station that drops and refuses connections for a while, met through the window as a
// user meets it, against the real engine and the loopback test station (sound to SDL's
// dummy driver): panel 1 says which attempt is under way, the labels keep the station
// and its title, the time heard pauses, and the station plays on once it answers again.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <optional>
#include <vector>

#include "app/label.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class ReconnectingStationTest : public QObject {
  Q_OBJECT
 private slots:
  void panelOneCountsTheAttemptsAndTheStationPlaysOn();
};

void ReconnectingStationTest::panelOneCountsTheAttemptsAndTheStationPlaysOn() {
  test::StationConfig config;
  config.drop_after_seconds = 4.0;         // 2 s of burst, then 2 s in real time
  config.refuse_after_drop_seconds = 2.5;  // attempts 1 (at once) and 2 (after 1 s) refused
  test::TestStation station(config);
  TBoxWatcher boxes;
  TPresetFolder folder;
  auto window = OpenWindow(folder.ini);
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  DoubleClickRow(*ui.lstvwStations, 0);
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);

  // Watch panel 1 until the station plays again after a reconnect.
  QStringList panel_texts;
  bool labels_kept = true;
  std::optional<uint64_t> heard_while_stalled;  // frames heard, once the buffer ran out
  bool time_paused = true;
  QElapsedTimer clock;
  clock.start();
  bool reconnected = false;
  while (clock.elapsed() < 20000 && !reconnected) {
    const QString panel = ui.stsbrMain->PanelText(1);
    if (panel_texts.isEmpty() || panel_texts.back() != panel) panel_texts << panel;
    if (panel.startsWith(QLatin1String("Reconnecting"))) {
      labels_kept = labels_kept && ui.lblStation->Caption() == QStringLiteral("Sonavire Test Station") &&
                    ui.lblPlaying->Caption().startsWith(QLatin1String("Tone - "));
      // Once the buffer has played out, the time heard (what lblTime shows) stands still.
      const engine::PlayerSnapshot snapshot = window->Snapshot();
      if (snapshot.audio == engine::AudioStatus::Stalled) {
        if (!heard_while_stalled) heard_while_stalled = snapshot.frames_played;
        time_paused = time_paused && snapshot.frames_played == *heard_while_stalled;
      }
    }
    reconnected = panel_texts.size() > 1 && panel == QStringLiteral("You are enjoying music!") &&
                  panel_texts.filter(QStringLiteral("Reconnecting")).size() > 0;
    QTest::qWait(20);
  }
  qInfo("panel 1 showed, in turn: %s", qPrintable(panel_texts.join(QStringLiteral(" | "))));
  QVERIFY(reconnected);
  // Attempt 1 comes at once and is refused within a moment, so a look every 20 ms may
  // miss it; the ones seen count up one by one, to the one that played.
  const QStringList reconnecting = panel_texts.filter(QStringLiteral("Reconnecting"));
  QVERIFY(!reconnecting.isEmpty());
  const QRegularExpression shape(QStringLiteral("^Reconnecting to Sonavire Test Station \\(attempt (\\d+) of 10\\)") +
                                 QChar(0x2026) + QLatin1Char('$'));
  int previous = 0;
  for (const QString& text : reconnecting) {
    const QRegularExpressionMatch match = shape.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const int attempt = match.captured(1).toInt();
    if (previous == 0)
      QVERIFY(attempt <= 2);
    else
      QCOMPARE(attempt, previous + 1);
    previous = attempt;
  }
  QVERIFY(previous >= 3);  // refused for 2.5 s: attempts 1 (at once) and 2 (after 1 s) failed
  QVERIFY(labels_kept);
  QVERIFY(heard_while_stalled.has_value());  // the refusal outlasted what was buffered
  QVERIFY(time_paused);
  QVERIFY(boxes.Boxes().empty());
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Playing);
  // Heard again, it counts again.
  const QString time_shown = ui.lblTime->Caption();
  QTRY_VERIFY(ui.lblTime->Caption() != time_shown);
  QVERIFY(window->close());
}

QTEST_MAIN(ReconnectingStationTest)
#include "reconnecting_station_test.moc"
