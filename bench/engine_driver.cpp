// Plays one URL through the engine alone (an Engine and one Player), for the player
// comparison.
// Prints "ACTION <monotonic ns>" just before it asks the engine to open the stream, then
// plays until SIGTERM/SIGINT or until the given number of seconds has passed. While it
// plays the main thread sleeps in sigtimedwait, so it adds no wakeups of its own.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

#include "error/engine_error.h"
#include "output/engine.h"
#include "player/player.h"
#include "task_queue.h"
#include "usage.h"

namespace {

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

constexpr const char* kUsage =
    "usage: %s URL [seconds]\n"
    "  plays URL through the engine alone (SDL's sound), for seconds or until stopped\n";

int main(int argc, char** argv) {
  if (sonavire::bench::AsksForHelp(argc, argv)) return sonavire::bench::PrintUsage(kUsage, argv[0]);
  if (argc < 2) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
  // The stop signals are taken synchronously by sigtimedwait below; blocked before any
  // thread starts, so every engine thread inherits the mask and none of them gets them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  namespace engine = sonavire::engine;
  std::optional<engine::Engine> output;
  try {
    output.emplace();
  } catch (const engine::EngineError& error) {
    std::fprintf(stderr, "no output device (code %u)\n", engine::Code(error.code()));
    return 1;
  }
  output->Start();
  // The player's tasks run here until the open's outcome is in; later ones are dropped,
  // so nothing wakes this thread while it plays.
  sonavire::test::TaskQueue queue;
  std::atomic<bool> taking_tasks{true};
  std::optional<engine::PlayerEvent> outcome;
  const engine::TaskPoster post = queue.Poster();
  engine::Player player(
      *output,
      [&](std::function<void()> task) {
        if (taking_tasks.load()) post(std::move(task));
      },
      [&](const engine::PlayerEvent& event) {
        if (event.state != engine::PlayerState::Connecting) outcome = event;
      });
  std::printf("ACTION %lld\n", MonotonicNanoseconds());
  std::fflush(stdout);
  player.Open(argv[1], {.play_when_ready = true, .want_metadata = true, .reconnect = false});
  queue.RunUntil([&] { return outcome.has_value(); }, std::chrono::minutes(10));
  taking_tasks.store(false);
  if (!outcome || outcome->state != engine::PlayerState::Playing) {
    const engine::ErrorCode code =
        outcome && outcome->failure ? outcome->failure->code : engine::ErrorCode::Unknown;
    std::fprintf(stderr, "cannot open %s (code %u)\n", argv[1], engine::Code(code));
    return 1;
  }
  // Plays until a stop signal, or until the given time has passed.
  const long long wait_ns =
      seconds > 0 ? static_cast<long long>(seconds * 1e9) : 365LL * 86400 * 1000000000LL;
  const timespec wait{static_cast<time_t>(wait_ns / 1000000000LL), static_cast<long>(wait_ns % 1000000000LL)};
  sigtimedwait(&stop_signals, nullptr, &wait);
  player.Close();
  return 0;
}
