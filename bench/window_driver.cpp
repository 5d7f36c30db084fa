// Plays one URL through the whole program, for the player comparison: the real window
// (offscreen or on a display), with its timers, memo, labels and spectrum running.
//
// As a user would: types the URL into the edit box, clicks Add, then double-clicks the
// station's row. Prints "ACTION <CLOCK_MONOTONIC ns>" just before the double-click is
// sent. Plays until SIGTERM/SIGINT, then closes the window as a user would (FormClose
// runs and saves the presets) and exits. The preset file lives in a temporary folder.
//
// Once the first audio has gone to the device it prints where the time went, each step
// in ms from the double-click (CLOCK_MONOTONIC, as the steady clock here):
//   "START open <ms> connected <ms> decoded <ms> queued <ms> device <ms> first_mix <ms>"
// open: the player was asked; connected: the response's headers were in; decoded: the
// format was recognised and its first audio decoded; queued: ~200 ms of audio was
// queued; device: the device began to open; first_mix: its first audio went to the
// device. The sound server's own latency is what the listener measures after first_mix.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "app/application.h"
#include "app/main_window.h"
#include "app/station_list.h"
#include "usage.h"

namespace {

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Mouse clicks go through the window system, as the user's mouse would send them.
void ClickCentre(QWidget* widget) {
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    widget->mapTo(window, widget->rect().center()));
}

void DoubleClickAt(QWidget* widget, const QPoint& position) {
  QWidget* window = widget->window();
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(window, position));
}

double MillisecondsAfter(long long action_ns,
                         const std::optional<std::chrono::steady_clock::time_point>& when) {
  if (!when) return -1.0;
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when->time_since_epoch()).count();
  return static_cast<double>(ns - action_ns) / 1e6;
}

// Looks every 10 ms until the start's first audio has gone to the device, then prints
// the profile once and stops looking (so it adds nothing to the playing window's work).
void ReportStartWhenDone(const sonavire::app::TfrmMain& window, long long action_ns) {
  const sonavire::engine::StartProfile start = window.Snapshot().start;
  if (!start.first_mix) {
    QTimer::singleShot(10, &window, [&window, action_ns] { ReportStartWhenDone(window, action_ns); });
    return;
  }
  std::printf("START open %.1f connected %.1f decoded %.1f queued %.1f device %.1f first_mix %.1f\n",
              MillisecondsAfter(action_ns, start.opened), MillisecondsAfter(action_ns, start.connected),
              MillisecondsAfter(action_ns, start.decoded), MillisecondsAfter(action_ns, start.queued),
              MillisecondsAfter(action_ns, start.device_opened),
              MillisecondsAfter(action_ns, start.first_mix));
  std::fflush(stdout);
}

}  // namespace

constexpr const char* kUsage =
    "usage: %s URL\n"
    "  the whole window, offscreen: adds URL as a station and double-clicks it\n";

int main(int argc, char** argv) {
  if (sonavire::bench::AsksForHelp(argc, argv)) return sonavire::bench::PrintUsage(kUsage, argv[0]);
  if (argc < 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  sonavire::app::Application application(argc, argv);
  const QString url = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir folder;
  const QString preset_file = folder.filePath(QStringLiteral("Sonavire.ini"));

  auto window = std::make_unique<sonavire::app::TfrmMain>([preset_file] { return preset_file; });
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) {
    std::fprintf(stderr, "the window was not exposed\n");
    return 1;
  }
  window->activateWindow();
  QApplication::setActiveWindow(window.get());

  // Type the URL and add it; the list then holds exactly that one station.
  const sonavire::app::TfrmMainUi& ui = window->Ui();
  ClickCentre(ui.edtNewStation);
  ui.edtNewStation->selectAll();
  QTest::keyClick(ui.edtNewStation, Qt::Key_Delete);
  QTest::keyClicks(ui.edtNewStation, url);
  ClickCentre(ui.btnAdd);
  if (ui.lstvwStations->topLevelItemCount() != 1) {
    std::fprintf(stderr, "the station was not added\n");
    return 1;
  }

  // Once the loop runs: the double-click on the row (the station connects behind it).
  QTimer::singleShot(0, window.get(), [&ui, &window] {
    sonavire::app::StationListView* list = ui.lstvwStations;
    const QPoint row_centre = list->visualItemRect(list->topLevelItem(0)).center();
    const long long action_ns = MonotonicNanoseconds();
    std::printf("ACTION %lld\n", action_ns);
    std::fflush(stdout);
    DoubleClickAt(list->viewport(), row_centre);
    ReportStartWhenDone(*window, action_ns);
  });
  // SIGTERM and SIGINT close the window as the program's own entry lets them.
  const int code = sonavire::app::RunMainWindow(*window);
  window.reset();
  return code;
}
