// Plays one URL through the engine's facade alone, for the player comparison.
// Prints "ACTION <monotonic ns>" just before it asks the engine to open the stream, then
// plays until SIGTERM/SIGINT or until the given number of seconds has passed. While it
// plays the main thread sleeps in sigtimedwait, so it adds no wakeups of its own.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio/facade.h"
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

  if (!BASS_Init(-1, 44100, 0, nullptr)) {
    std::fprintf(stderr, "no output device (code %u)\n", BASS_ErrorGetCode());
    return 1;
  }
  BASS_Start();
  std::printf("ACTION %lld\n", MonotonicNanoseconds());
  std::fflush(stdout);
  const HSTREAM stream = BASS_StreamCreateURL(argv[1], 0, sonavire::engine::kStreamMetadata, nullptr);
  if (stream == 0) {
    std::fprintf(stderr, "cannot open %s (code %u)\n", argv[1], BASS_ErrorGetCode());
    BASS_Free();
    return 1;
  }
  BASS_StreamPlay(stream, true, 0);
  // Plays until a stop signal, or until the given time has passed.
  const long long wait_ns = seconds > 0 ? static_cast<long long>(seconds * 1e9) : 365LL * 86400 * 1000000000LL;
  const timespec wait{static_cast<time_t>(wait_ns / 1000000000LL), static_cast<long>(wait_ns % 1000000000LL)};
  sigtimedwait(&stop_signals, nullptr, &wait);
  BASS_StreamFree(stream);
  BASS_Free();
  return 0;
}
