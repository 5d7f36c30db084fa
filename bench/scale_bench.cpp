// The station list at scale: LoadFromFile, FillListView (a rebuild of a full list, and the
// first fill of an empty one), SaveToFile and one learning rebuild for 1,000, 10,000 and
// 100,000 presets, with the growth from 10,000 to 100,000. Runs the real list view
// offscreen. Then the whole program (start_driver, beside this program) is started on
// each size of file: the time from starting it to its window shown, and its peak
// resident memory then. Prints two Markdown tables.
//
// Arguments, for profiling one size at a time (say under callgrind): sizes to run instead
// of the three above, --runs=N for N runs of each figure instead of 9 (5 at 100,000), and
// --only=FIGURE to time one figure alone (its name as in the table).

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/station_list.h"
#include "presenter/learning.h"
#include "presenter/tags.h"
#include "presets/presets.h"
#include "usage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median wall time of runs of work, in milliseconds; setup runs untimed before each.
double MedianMilliseconds(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    setup();
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void FillCollection(sonavire::TPresets& presets, int count) {
  presets.Clear();
  for (int i = 0; i < count; ++i) {
    sonavire::TRadioPreset* preset = presets.Add("http://127.0.0.1:8000/station/" + std::to_string(i));
    preset->Name = "Station " + std::to_string((i * 7919) % count);
    preset->Genre = "Genre " + std::to_string(i % 17);
    preset->BitRate = 128;
    preset->Metaint = 8192;
  }
}

}  // namespace

constexpr const char* kUsage =
    "usage: %s [--runs=N] [--only=FIGURE] [SIZE...]\n"
    "  times the preset list at each SIZE of presets (default 1000 10000 100000):\n"
    "  loading, filling the list, saving, the rebuild after learning, start-up and peak memory\n";

int main(int argc, char** argv) {
  if (sonavire::bench::AsksForHelp(argc, argv)) return sonavire::bench::PrintUsage(kUsage, argv[0]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The started program opens its sound device at start; without one it would stop at an
  // error box. SDL's dummy device stands in where no sound server is asked for.
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication application(argc, argv);
  // A folder of this run's own: two runs at once must not read each other's file.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/sonavire-scale-bench-XXXXXX"));
  if (!folder.isValid()) {
    std::fprintf(stderr, "scale_bench: cannot make a temporary folder\n");
    return 1;
  }
  const std::string path = folder.filePath(QStringLiteral("Sonavire.ini")).toStdString();

  std::vector<int> sizes;
  int fixed_runs = 0;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--runs="))
      fixed_runs = std::atoi(argv[i] + 7);
    else if (argument.starts_with("--only="))
      only = argument.substr(7);
    else if (const int size = std::atoi(argv[i]); size > 0 && std::to_string(size) == argument)
      sizes.push_back(size);
    else {
      std::fprintf(stderr, "scale_bench: \"%s\" is not a number of presets\n", argv[i]);
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  const std::vector<std::string> figures = {"LoadFromFile", "FillListView", "FillListView, first fill",
                                            "SaveToFile", "learning rebuild"};
  std::map<std::string, std::map<int, double>> milliseconds;
  std::map<int, double> start_milliseconds;
  std::map<int, double> peak_megabytes;
  const QString start_driver = QCoreApplication::applicationDirPath() + QStringLiteral("/start_driver");

  for (int size : sizes) {
    const int runs = fixed_runs > 0 ? fixed_runs : size >= 100000 ? 5 : 9;
    sonavire::TPresets presets;
    sonavire::app::StationListView view(nullptr);
    view.resize(194, 377);

    FillCollection(presets, size);
    presets.SaveToFile(path);
    const auto wanted = [&only](std::string_view figure) { return only.empty() || only == figure; };
    if (wanted("SaveToFile"))
      milliseconds["SaveToFile"][size] = MedianMilliseconds(
          runs, [] {}, [&] { presets.SaveToFile(path); });
    if (wanted("LoadFromFile")) {
      milliseconds["LoadFromFile"][size] = MedianMilliseconds(
          runs, [] {}, [&] { presets.LoadFromFile(path); });
      if (presets.Count() != size) {
        std::fprintf(stderr, "LoadFromFile read %d presets of %d\n", presets.Count(), size);
        return 1;
      }
    }
    if (wanted("FillListView"))
      milliseconds["FillListView"][size] = MedianMilliseconds(
          runs, [] {}, [&] { sonavire::app::FillListView(presets, view); });
    if (wanted("FillListView, first fill")) {
      std::unique_ptr<sonavire::app::StationListView> empty;
      milliseconds["FillListView, first fill"][size] = MedianMilliseconds(
          runs,
          [&] {
            empty.reset();
            empty = std::make_unique<sonavire::app::StationListView>(nullptr);
            empty->resize(194, 377);
          },
          [&] { sonavire::app::FillListView(presets, *empty); });
    }
    if (wanted("start")) {
      // The program reads the file the collection was last saved to.
      presets.SaveToFile(path);
      std::vector<double> times;
      for (int run = 0; run < 3; ++run) {
        QProcess program;
        const auto start = Clock::now();
        program.start(start_driver, QStringList{QString::fromStdString(path)});
        if (!program.waitForFinished(60000)) {
          program.kill();
          program.waitForFinished();
        }
        // "SHOWN <CLOCK_MONOTONIC ns> <rows> <peak kB>"; steady_clock is CLOCK_MONOTONIC.
        const QList<QByteArray> words = program.readAllStandardOutput().trimmed().split(' ');
        if (words.size() != 4 || words[0] != "SHOWN" || words[2].toInt() != size) {
          std::fprintf(stderr, "start_driver failed: %s\n", program.readAllStandardError().constData());
          break;
        }
        const double shown_ms = words[1].toLongLong() / 1e6;
        const double start_ms = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
        times.push_back(shown_ms - start_ms);
        peak_megabytes[size] = std::max(peak_megabytes[size], words[3].toDouble() / 1024.0);
      }
      std::sort(times.begin(), times.end());
      if (!times.empty()) start_milliseconds[size] = times[times.size() / 2];
    }
    if (!wanted("learning rebuild")) continue;

    // One pass of learning that changes the playing preset's name, then the rebuild it asks for.
    sonavire::TRadioPreset& playing = presets.Items(size / 2);
    sonavire::TKeys keys;
    sonavire::BuildStreamKeys("ICY 200 OK\0icy-br:128\0icy-metaint:8192\0", nullptr, keys);
    int pass = 0;
    milliseconds["learning rebuild"][size] = MedianMilliseconds(
        runs, [] {},
        [&] {
          const std::string name = "Learned " + std::to_string(pass++);
          if (sonavire::LearnFromStream(playing, name, playing.Genre, keys))
            sonavire::app::FillListView(presets, view);
        });
  }
  folder.remove();

  if (sizes != std::vector<int>{1000, 10000, 100000}) {
    for (const std::string& figure : figures)
      for (int size : sizes)
        std::printf("%s at %d: %.2f ms\n", figure.c_str(), size, milliseconds[figure][size]);
    for (int size : sizes)
      std::printf("start to window shown at %d: %.1f ms, peak resident %.1f MB\n", size,
                  start_milliseconds[size], peak_megabytes[size]);
    return 0;
  }
  std::printf("| figure | 1,000 (ms) | 10,000 (ms) | 100,000 (ms) | growth 10k -> 100k |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const std::string& figure : figures) {
    const auto& row = milliseconds[figure];
    std::printf("| %s | %.2f | %.2f | %.2f | %.1f x |\n", figure.c_str(), row.at(1000), row.at(10000),
                row.at(100000), row.at(100000) / row.at(10000));
  }
  std::printf("\n| the whole program | 1,000 | 10,000 | 100,000 |\n|---|---:|---:|---:|\n");
  std::printf("| start to window shown (ms) | %.1f | %.1f | %.1f |\n", start_milliseconds[1000],
              start_milliseconds[10000], start_milliseconds[100000]);
  std::printf("| peak resident memory (MB) | %.1f | %.1f | %.1f |\n", peak_megabytes[1000],
              peak_megabytes[10000], peak_megabytes[100000]);
  return 0;
}
