// test_station: the loopback test station as a program, for benchmarks and for trying the
// player by hand. Serves until --seconds pass or SIGINT/SIGTERM arrives.

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_station.h"

namespace {

using sonavire::test::StationConfig;

constexpr std::string_view kUsage =
    "usage: test_station [options]\n"
    "  --port N          port on 127.0.0.1 (0: any free port; default 0)\n"
    "  --codec C         mp3 | aac | vorbis | opus | flac (default mp3)\n"
    "  --bitrate K       kbit/s (default 128)\n"
    "  --tone HZ         sine frequency (default 440)\n"
    "  --sample-rate R   (default 44100; Opus always 48000)\n"
    "  --channels N      (default 2)\n"
    "  --fast            send as fast as the client reads instead of in real time\n"
    "  --burst S         seconds sent at once on connect (default 2)\n"
    "  --metaint N       audio bytes between metadata blocks (default 8192)\n"
    "  --title-every S   seconds between title changes (default 3)\n"
    "  --titles \"a|b|c\"  titles in turn\n"
    "  --name TEXT       icy-name\n"
    "  --genre TEXT      icy-genre\n"
    "  --http10          answer \"HTTP/1.0 200 OK\" instead of \"ICY 200 OK\"\n"
    "  --header 'N: V'   an extra response header (repeatable)\n"
    "  --fault NAME      misbehave (see below)\n"
    "  --redirect-to URL target for --fault redirect\n"
    "  --drop-after S    close a connection after S seconds of audio\n"
    "  --drop-count N    how many connections drop (default 1; 0: every one)\n"
    "  --drop-with-reset the drop is a TCP reset instead of a FIN\n"
    "  --refuse-after-drop S  after each drop, refuse connections for S seconds\n"
    "  --stall-after S   the first connection goes silent after S seconds of audio\n"
    "  --answer-503 N    answer the 2nd to (N+1)th connections with 503\n"
    "  --shared-timeline one broadcast clock: a rejoin repeats audio it already had\n"
    "  --rising-tone     the pitch rises 20 Hz a second, back to --tone every 60 s\n"
    "  --seconds S       stop after S seconds (default: until SIGINT or SIGTERM)\n";

struct Options {
  StationConfig config;
  std::optional<double> seconds;
};

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "test_station: " << message << "\n\n" << kUsage << "faults:";
  for (const auto fault : sonavire::test::kAllFaults) {
    std::cerr << ' ' << sonavire::test::FaultName(fault);
  }
  std::cerr << '\n';
  std::exit(2);
}

template <class Number>
Number ParseNumber(std::string_view option, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    Fail(std::string(option) + " wants a number, not \"" + std::string(text) + "\"");
  }
  return value;
}

std::vector<std::string> SplitTitles(std::string_view text) {
  std::vector<std::string> titles;
  while (true) {
    const size_t bar = text.find('|');
    titles.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return titles;
    text.remove_prefix(bar + 1);
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  StationConfig& config = options.config;
  for (int index = 1; index < argc; ++index) {
    const std::string_view option = argv[index];
    auto value = [&]() -> std::string_view {
      if (index + 1 >= argc) Fail(std::string(option) + " wants a value");
      return argv[++index];
    };
    if (option == "--port") {
      config.port = ParseNumber<uint16_t>(option, value());
    } else if (option == "--codec") {
      const std::string_view name = value();
      const auto codec = sonavire::test::CodecFromName(name);
      if (!codec) Fail("unknown codec \"" + std::string(name) + "\"");
      config.codec = *codec;
    } else if (option == "--bitrate") {
      config.bitrate_kbps = ParseNumber<int>(option, value());
    } else if (option == "--tone") {
      config.tone_hz = ParseNumber<double>(option, value());
    } else if (option == "--sample-rate") {
      config.sample_rate = ParseNumber<int>(option, value());
    } else if (option == "--channels") {
      config.channels = ParseNumber<int>(option, value());
    } else if (option == "--fast") {
      config.paced = false;
    } else if (option == "--burst") {
      config.burst_seconds = ParseNumber<double>(option, value());
    } else if (option == "--metaint") {
      config.metaint = ParseNumber<int>(option, value());
    } else if (option == "--title-every") {
      config.title_period_seconds = ParseNumber<double>(option, value());
    } else if (option == "--titles") {
      config.titles = SplitTitles(value());
    } else if (option == "--name") {
      config.name = value();
    } else if (option == "--genre") {
      config.genre = value();
    } else if (option == "--http10") {
      config.icy_status_line = false;
    } else if (option == "--header") {
      const std::string_view header = value();
      const size_t colon = header.find(':');
      if (colon == std::string_view::npos) Fail("--header wants \"Name: value\"");
      std::string_view header_value = header.substr(colon + 1);
      while (!header_value.empty() && header_value.front() == ' ') header_value.remove_prefix(1);
      config.extra_headers.emplace_back(header.substr(0, colon), header_value);
    } else if (option == "--fault") {
      const std::string_view name = value();
      const auto fault = sonavire::test::FaultFromName(name);
      if (!fault) Fail("unknown fault \"" + std::string(name) + "\"");
      config.fault = *fault;
    } else if (option == "--redirect-to") {
      config.redirect_target = value();
    } else if (option == "--drop-after") {
      config.drop_after_seconds = ParseNumber<double>(option, value());
    } else if (option == "--drop-count") {
      config.drop_count = ParseNumber<int>(option, value());
      if (config.drop_count < 0) Fail("--drop-count wants 0 or more");
    } else if (option == "--drop-with-reset") {
      config.drop_with_reset = true;
    } else if (option == "--refuse-after-drop") {
      config.refuse_after_drop_seconds = ParseNumber<double>(option, value());
    } else if (option == "--stall-after") {
      config.stall_after_seconds = ParseNumber<double>(option, value());
    } else if (option == "--answer-503") {
      config.reconnects_answered_503 = ParseNumber<int>(option, value());
      if (config.reconnects_answered_503 < 0) Fail("--answer-503 wants 0 or more");
    } else if (option == "--shared-timeline") {
      config.shared_timeline = true;
    } else if (option == "--rising-tone") {
      config.rising_tone = true;
    } else if (option == "--seconds") {
      options.seconds = ParseNumber<double>(option, value());
    } else if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      Fail("unknown option \"" + std::string(option) + "\"");
    }
  }
  return options;
}

// Blocks until SIGINT or SIGTERM, or until `seconds` pass. The signals must be blocked in
// every thread (they are: main blocks them before the station starts its threads).
void WaitForEnd(const sigset_t& signals, std::optional<double> seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  if (seconds) {
    deadline.tv_sec += static_cast<time_t>(*seconds);
    deadline.tv_nsec += static_cast<long>((*seconds - static_cast<double>(static_cast<time_t>(*seconds))) * 1e9);
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000;
    }
  }
  while (true) {
    timespec wait{1, 0};
    if (seconds) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const double left = static_cast<double>(deadline.tv_sec - now.tv_sec) +
                          static_cast<double>(deadline.tv_nsec - now.tv_nsec) / 1e9;
      if (left <= 0) return;
      if (left < 1.0) wait = {0, static_cast<long>(left * 1e9)};
    }
    if (sigtimedwait(&signals, nullptr, &wait) > 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    sonavire::test::TestStation station(options.config);
    std::cout << "listening on " << station.url() << std::endl;
    WaitForEnd(signals, options.seconds);
    std::cerr << "test_station: served " << station.connections() << " connection(s)\n";
  } catch (const std::exception& error) {
    std::cerr << "test_station: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
