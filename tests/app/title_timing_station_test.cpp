// The title in step with what is heard, through the window: a station plays 440 Hz under
// title A and 880 Hz under title B, switching every 2 s of stream time, and bursts 5 s on
// connect (so the first switches arrive well before they are heard); the window plays it
// through SDL into a private PulseAudio server's null sink, whose monitor a tone recorder
// hears. The user double-clicks the station; every change of lblPlaying's caption is
// noted with its steady-clock time (the label polled every 10 ms on the UI thread), and
// over 10 switches each title change must come within 250 ms of the tone change heard.
// Every offset and their spread are printed. The audio is heard at the device's real
// pace, and the title's moment against it is what is checked, so the test runs in real
// time: about 25 s.

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/label.h"
#include "gui_support.h"
#include "private_pulse_server.h"
#include "test_station.h"
#include "tone_recorder.h"

// SDL's PulseAudio backend leaves two small libpulse objects behind when the audio
// subsystem quits (libpulse is unloaded by then, so the report stops at pa_xmalloc); the
// recorder's libpulse keeps some of its own. Nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:libpulsecommon\n"; }

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSwitches = 10;
constexpr double kToleranceSeconds = 0.250;
const QString kTitleA = QStringLiteral("Tone - A");
const QString kTitleB = QStringLiteral("Tone - B");

struct TitleChange {
  Clock::time_point at;
  QString to;
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

class TitleTimingStationTest : public QObject {
  Q_OBJECT
 private slots:
  void titleChangesWhenItsToneIsHeard();
};

void TitleTimingStationTest::titleChangesWhenItsToneIsHeard() {
  test::TempFolder folder;
  test::PrivatePulseServer server(folder.path());
  QVERIFY2(server.installed(), "this test needs pulseaudio on PATH");
  QVERIFY2(server.Running(), server.log().c_str());
  const test::PrivatePulseServer::ClientSettings settings(server);
  test::ToneRecorder recorder(server.address(), std::string(test::PrivatePulseServer::kSink) + ".monitor");
  QVERIFY2(test::Eventually([&] { return recorder.frames() > 0; }, std::chrono::seconds(10)),
           recorder.error().c_str());

  test::StationConfig config;
  config.titles = {kTitleA.toStdString(), kTitleB.toStdString()};
  config.title_tones = {440, 880};
  config.title_period_seconds = 2;
  config.burst_seconds = 5;
  test::TestStation station(config);

  PresetFolder presets;
  std::unique_ptr<TfrmMain> window = OpenWindow(presets.ini);
  QVERIFY(Activate(window.get()));
  TypeAndAdd(*window, QString::fromStdString(station.url()));
  const Clock::time_point clicked = Clock::now();
  DoubleClickRow(*window->Ui().lstvwStations, 0);

  // The label, every 10 ms, until the tenth change of title (or long past when it is due).
  std::vector<TitleChange> titles;
  QString caption = window->Ui().lblPlaying->Caption();
  const auto patience =
      std::chrono::seconds(5 + static_cast<int>(config.title_period_seconds) * (kSwitches + 2));
  while (static_cast<int>(titles.size()) < kSwitches && Clock::now() - clicked < patience) {
    QTest::qWait(10);
    const QString now_shown = window->Ui().lblPlaying->Caption();
    if (now_shown == caption) continue;
    if ((caption == kTitleA && now_shown == kTitleB) || (caption == kTitleB && now_shown == kTitleA))
      titles.push_back({Clock::now(), now_shown});
    caption = now_shown;
  }
  // Then the tones, should they come later than the titles.
  std::vector<test::ToneRecorder::HeardChange> tones;
  while (Clock::now() - clicked <
         patience + std::chrono::seconds(static_cast<int>(config.title_period_seconds))) {
    tones = recorder.tone_changes(440, 880);
    if (static_cast<int>(tones.size()) >= kSwitches &&
        Clock::now() - tones[kSwitches - 1].at > std::chrono::seconds(1))
      break;
    QTest::qWait(500);
  }
  window->close();

  std::printf("heard: %zu tone changes; shown: %zu title changes (seconds from the double-click)\n",
              tones.size(), titles.size());
  for (const auto& tone : tones)
    std::printf("  tone  %8.3f  to %.0f Hz\n", Seconds(tone.at - clicked), tone.to_hz);
  for (const auto& title : titles)
    std::printf("  title %8.3f  to %s\n", Seconds(title.at - clicked), qPrintable(title.to));
  QVERIFY2(static_cast<int>(tones.size()) >= kSwitches, "fewer tone changes heard than switches");

  // Each tone change against the change to its title nearest it (changes to the same
  // title are two periods apart, so within one period of the tone it is that switch's).
  std::vector<double> offsets;
  QStringList misses;
  for (int index = 0; index < kSwitches; ++index) {
    const auto& tone = tones[static_cast<size_t>(index)];
    const QString expected = tone.to_hz == 880 ? kTitleB : kTitleA;
    std::optional<double> offset;
    for (const TitleChange& title : titles) {
      if (title.to != expected) continue;
      const double candidate = Seconds(title.at - tone.at);
      if (!offset || std::abs(candidate) < std::abs(*offset)) offset = candidate;
    }
    if (!offset || std::abs(*offset) > config.title_period_seconds) {
      misses << QStringLiteral("switch %1 (to %2): no title change near it").arg(index + 1).arg(expected);
      continue;
    }
    std::printf("switch %2d to %s: the title changed %+7.0f ms from the tone\n", index + 1,
                qPrintable(expected), *offset * 1000);
    offsets.push_back(*offset);
    if (std::abs(*offset) > kToleranceSeconds)
      misses << QStringLiteral("switch %1: %2 ms").arg(index + 1).arg(*offset * 1000, 0, 'f', 0);
  }
  if (!offsets.empty()) {
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2 == 1
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    std::printf("title minus tone over %zu switches: min %+.0f ms, median %+.0f ms, max %+.0f ms\n",
                sorted.size(), sorted.front() * 1000, median * 1000, sorted.back() * 1000);
  }
  QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TitleTimingStationTest)
#include "title_timing_station_test.moc"
