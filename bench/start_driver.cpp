// Starts the whole program on a given preset file, for the scale benchmark: the real
// window, offscreen unless a display is asked for. Prints, once the window has been
// shown and exposed, "SHOWN <CLOCK_MONOTONIC ns> <rows> <peak resident kB>", and exits
// without closing the window (closing would save the file, which is not what is timed).
//
//   start_driver PRESET_FILE

#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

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

// VmHWM from /proc/self/status: the most resident memory the process has had, in kB.
long PeakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

constexpr const char* kUsage =
    "usage: %s PRESET_FILE\n"
    "  starts the window on PRESET_FILE and reports when its list is filled (scale_bench runs it)\n";

int main(int argc, char** argv) {
  if (sonavire::bench::AsksForHelp(argc, argv)) return sonavire::bench::PrintUsage(kUsage, argv[0]);
  if (argc != 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  sonavire::app::Application application(argc, argv);
  const QString preset_file = QString::fromLocal8Bit(argv[1]);
  auto window = std::make_unique<sonavire::app::TfrmMain>([preset_file] { return preset_file; });
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) {
    std::fprintf(stderr, "the window was not exposed\n");
    return 1;
  }
  const long long shown = MonotonicNanoseconds();
  std::printf("SHOWN %lld %d %ld\n", shown, window->Ui().lstvwStations->topLevelItemCount(),
              PeakResidentKilobytes());
  std::fflush(stdout);
  std::_Exit(0);
}
