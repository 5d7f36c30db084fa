#pragma once
// Command line of the soak driver. Throws std::invalid_argument with a message for
// anything it cannot take.

#include <cstdint>
#include <string>
#include <vector>

namespace sonavire::soak {

struct FailingStation {
  std::string url;
  uint32_t expected_code = 0;  // the code the open must fail with
};

struct SoakOptions {
  std::string good_url;                 // a station whose title changes every second
  std::vector<FailingStation> failing;  // stations every open of which must fail
  double play_seconds = 3600;           // playback phase
  double play_warm_up_seconds = 60;     // memory baseline of the playback phase
  double sample_every_seconds = 300;    // figures printed this often while playing
  int cycles = 1000;                    // open/release cycles, good and failing in turn
  int cycle_warm_up = 100;              // memory baseline of the cycle phase
  int sample_every_cycles = 100;
  double growth_limit_percent = 5;      // resident memory after warm-up
  std::string flaky_url;                // a station that drops every minute; empty: no phase
  double flaky_seconds = 3600;          // flaky phase
  double flaky_warm_up_seconds = 90;    // memory baseline of the flaky phase (after a rejoin)
  double silence_per_drop_seconds = 1;  // silence allowed a drop, besides the start-up
};

constexpr const char* kSoakUsage =
    "usage: soak_driver --good URL [--failing CODE,URL]... [--play-seconds S]\n"
    "         [--play-warm-up S] [--sample-every S] [--cycles N] [--cycle-warm-up N]\n"
    "         [--sample-every-cycles N] [--growth-limit PERCENT]\n"
    "         [--flaky URL] [--flaky-seconds S] [--flaky-warm-up S] [--silence-per-drop S]\n"
    "  --good is needed only when --play-seconds or --cycles is above 0; the flaky\n"
    "  phase runs after the others when --flaky is given and --flaky-seconds is above 0\n";

SoakOptions ParseSoakOptions(int argc, char** argv);

}  // namespace sonavire::soak
