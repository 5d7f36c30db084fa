// The HLS soak: every segment format (AAC, MP3, MPEG-TS, fMP4) from the loopback HLS
// station at once, one player each on one engine, for two minutes or --seconds: none of
// them runs dry once started, none reconnects, each hears nearly all of the time and its
// titles keep changing. The test suite plays the same for 20 s; this is the long run, by
// hand (it prints GoogleTest's report and exits 1 when a check fails).
//
//   hls_soak [--seconds S] [--discontinuity-every N] [GoogleTest options]
//             (defaults: 120 s, no discontinuities)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "every_format_play.h"

namespace {

long soak_seconds = 120;
int discontinuity_every = 0;

class HlsSoak : public sonavire::test::PlayerFixture {};

TEST_F(HlsSoak, EveryFormatPlaysWithoutRunningDry) {
  sonavire::test::PlayEveryFormat(*this, std::chrono::seconds(soak_seconds), discontinuity_every);
}

int Usage(FILE* out, int code) {
  std::fputs(
      "usage: hls_soak [--seconds S] [--discontinuity-every N] [GoogleTest options]\n"
      "  plays every HLS segment format at once from the loopback HLS station for S seconds\n"
      "  (default 120) and checks that none runs dry, reconnects or stops changing titles;\n"
      "  with N, timestamps start again every N segments\n",
      out);
  return code;
}

// A whole positive number, or -1.
long Positive(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return Usage(stdout, 0);
  testing::InitGoogleTest(&argc, argv);  // takes its own --gtest_* options out
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--seconds" || argument == "--discontinuity-every") && i + 1 < argc) {
      const long value = Positive(argv[++i]);
      if (value < 0) {
        std::fprintf(stderr, "hls_soak: %s wants a whole number above 0, not '%s'\n", argument.c_str(),
                     argv[i]);
        return Usage(stderr, 2);
      }
      if (argument == "--seconds")
        soak_seconds = value;
      else
        discontinuity_every = static_cast<int>(value);
      continue;
    }
    std::fprintf(stderr, "hls_soak: unknown argument '%s'\n", argument.c_str());
    return Usage(stderr, 2);
  }
  return RUN_ALL_TESTS();
}
