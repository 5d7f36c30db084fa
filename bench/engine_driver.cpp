// Plays one URL through the engine's facade alone, for the player comparison.
// Prints "ACTION <monotonic ns>" just before it asks the engine to open the stream, then
// plays until SIGTERM/SIGINT or until the given number of seconds has passed.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "audio/facade.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [seconds]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGINT, RequestStop);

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
  const long long end = seconds > 0 ? MonotonicNanoseconds() + static_cast<long long>(seconds * 1e9) : 0;
  while (!stop_requested && (end == 0 || MonotonicNanoseconds() < end)) usleep(20000);
  BASS_StreamFree(stream);
  BASS_Free();
  return 0;
}
