// A station that drops and refuses connections for a while, met through the window as a
// user meets it, against the real engine and the loopback test station (sound to SDL's
// dummy driver): panel 1 says which attempt is under way, the labels keep the station
// and its title, the time heard pauses, and the station plays on once it answers again.
// A station whose source restarts answers 404 for a while: that too is only
// "Reconnecting", without an error box, until the player gives up on it; the box then
// says the station stopped playing, that the stream is gone and since when.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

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
  void aStationAnswering404WhileItRestartsShowsNoBox();
  void aStationThatStaysGoneEndsInABoxThatSaysSo();
};

namespace {

const QRegularExpression kReconnecting(
    QStringLiteral("^Reconnecting to Sonavire Test Station \\(attempt (\\d+) of 10\\)") + QChar(0x2026) +
    QLatin1Char('$'));

// The window on folder's preset file, with the station added through the link field and
// double-clicked.
std::unique_ptr<TfrmMain> PlayStation(const PresetFolder& folder, const test::TestStation& station,
                                      engine::ReconnectLimits reconnect = {}) {
  auto window = OpenWindow(folder.ini, reconnect);
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  DoubleClickRow(*window->Ui().lstvwStations, 0);
  return window;
}

}  // namespace

void ReconnectingStationTest::panelOneCountsTheAttemptsAndTheStationPlaysOn() {
  test::StationConfig config;
  config.drop_after_seconds = 4.0;         // 2 s of burst, then 2 s in real time
  config.refuse_after_drop_seconds = 2.5;  // attempts 1 (at once) and 2 (after 1 s) refused
  test::TestStation station(config);
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = PlayStation(folder, station);
  const TfrmMainUi& ui = window->Ui();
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
  const QRegularExpression shape(
      QStringLiteral("^Reconnecting to Sonavire Test Station \\(attempt (\\d+) of 10\\)") + QChar(0x2026) +
      QLatin1Char('$'));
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

// The station drops and then answers its next two connections 404, as a streaming server
// does while the source of a mount restarts: attempts 1 (at once) and 2 (after 1 s) meet
// the 404, attempt 3 plays. No box at any time; panel 1 says it reconnects meanwhile.
void ReconnectingStationTest::aStationAnswering404WhileItRestartsShowsNoBox() {
  test::StationConfig config;
  config.drop_after_seconds = 3.0;  // 2 s of burst, then 1 s in real time
  config.reconnects_answered_404 = 2;
  test::TestStation station(config);
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = PlayStation(folder, station);
  const TfrmMainUi& ui = window->Ui();
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);

  QStringList panel_texts;
  bool boxed_while_reconnecting = false;
  QElapsedTimer clock;
  clock.start();
  bool reconnected = false;
  while (clock.elapsed() < 20000 && !reconnected && boxes.Boxes().empty()) {
    const QString panel = ui.stsbrMain->PanelText(1);
    if (panel_texts.isEmpty() || panel_texts.back() != panel) panel_texts << panel;
    reconnected = panel == QStringLiteral("You are enjoying music!") &&
                  panel_texts.filter(QStringLiteral("Reconnecting")).size() > 0;
    QTest::qWait(20);
  }
  boxed_while_reconnecting = !boxes.Boxes().empty();
  qInfo("panel 1 showed, in turn: %s", qPrintable(panel_texts.join(QStringLiteral(" | "))));
  QVERIFY2(!boxed_while_reconnecting, boxed_while_reconnecting ? qPrintable(boxes.Boxes().front().text) : "");
  QVERIFY(reconnected);
  const QStringList reconnecting = panel_texts.filter(QStringLiteral("Reconnecting"));
  for (const QString& text : reconnecting) QVERIFY2(kReconnecting.match(text).hasMatch(), qPrintable(text));
  // Attempt 2 met a 404 and attempt 3 came after it: 404s were tried again.
  QVERIFY(!reconnecting.isEmpty());
  QCOMPARE(kReconnecting.match(reconnecting.back()).captured(1).toInt(), 3);
  QCOMPARE(station.connections(), 4);
  QCOMPARE(window->Snapshot().state, engine::PlayerState::Playing);
  const QString time_shown = ui.lblTime->Caption();
  QTRY_VERIFY(ui.lblTime->Caption() != time_shown);
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(window->close());
}

// The station drops and answers 404 from then on. With the window for a gone stream made
// short (the window's player given limits of the test's), the player gives up: then,
// and only then, one error box, whose detail line says the stream is gone and when it
// went, on the local clock; the window goes idle.
void ReconnectingStationTest::aStationThatStaysGoneEndsInABoxThatSaysSo() {
  test::StationConfig config;
  config.drop_after_seconds = 3.0;
  config.reconnects_answered_404 = 1000;
  test::TestStation station(config);
  BoxWatcher boxes;
  PresetFolder folder;
  auto window =
      PlayStation(folder, station, engine::ReconnectLimits{.gone_window = std::chrono::milliseconds(2500)});
  const TfrmMainUi& ui = window->Ui();
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);

  QStringList panel_texts;
  QString clock_at_loss;  // the local time once the loss shows, to the second
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 20000 && boxes.Boxes().empty()) {
    const QString panel = ui.stsbrMain->PanelText(1);
    if (panel_texts.isEmpty() || panel_texts.back() != panel) {
      panel_texts << panel;
      if (clock_at_loss.isEmpty() && panel.startsWith(QLatin1String("Reconnecting")))
        clock_at_loss = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    }
    QTest::qWait(20);
  }
  qInfo("panel 1 showed, in turn: %s", qPrintable(panel_texts.join(QStringLiteral(" | "))));
  QCOMPARE(boxes.Boxes().size(), size_t{1});
  const QStringList reconnecting = panel_texts.filter(QStringLiteral("Reconnecting"));
  QVERIFY(!reconnecting.isEmpty());  // it was reconnecting, without a box, before
  for (const QString& text : reconnecting) QVERIFY2(kReconnecting.match(text).hasMatch(), qPrintable(text));
  QVERIFY(station.connections() >= 3);  // 404s were tried again before it gave up

  const BoxWatcher::ShownBox& box = boxes.Boxes().front();
  qInfo("the box said: %s", qPrintable(QString(box.text).replace(QLatin1Char('\n'), QLatin1String(" | "))));
  QCOMPARE(box.caption, QStringLiteral("Error"));
  const QStringList lines = box.text.split(QLatin1Char('\n'));
  QVERIFY2(lines.size() >= 2, qPrintable(box.text));
  // It had played: the box says it stopped, not that it could not be played.
  QCOMPARE(lines.front(), QStringLiteral("This station stopped playing:"));
  const QRegularExpression gone(
      QStringLiteral("^The station's stream is gone \\(404\\) since (\\d\\d:\\d\\d:\\d\\d)\\.$"));
  const QRegularExpressionMatch match = gone.match(lines.back());
  QVERIFY2(match.hasMatch(), qPrintable(box.text));
  // The loss came before the panel showed it, within the second or so the panel takes.
  const QTime since = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss"));
  const QTime seen = QTime::fromString(clock_at_loss, QStringLiteral("HH:mm:ss"));
  QVERIFY2(since.isValid() && seen.isValid(),
           qPrintable(match.captured(1) + QLatin1Char(' ') + clock_at_loss));
  const int lead = since.secsTo(seen);
  QVERIFY2(lead >= 0 && lead <= 2, qPrintable(match.captured(1) + QLatin1String(" vs ") + clock_at_loss));
  QTRY_COMPARE(window->Snapshot().state, engine::PlayerState::Failed);
  QVERIFY(!window->Snapshot().active());
  QVERIFY(window->close());
}

QTEST_MAIN(ReconnectingStationTest)
#include "reconnecting_station_test.moc"
