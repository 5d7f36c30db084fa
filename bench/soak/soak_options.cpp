/*
 * Turns the soak driver's command line into a SoakOptions, starting from the defaults in the
 * struct. Arguments are read as option and value pairs, numbers and failing stations going through
 * small parsers that throw std::invalid_argument on bad text. Once all pairs are in, the
 * combination is checked and warm-ups and sampling intervals are fitted to the phase lengths, so
 * option order does not matter there.
 */
#include "soak_options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace sonavire::soak {
namespace {

template <class Number>
Number ParseNumber(std::string_view option, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "10s" is refused, as are empty text and a value too large
  // for Number.
  if (error != std::errc() || end != text.data() + text.size() || value < Number{0})
    throw std::invalid_argument(std::string(option) + " wants a number >= 0, not \"" + std::string(text) +
                                "\"");
  return value;
}

FailingStation ParseFailing(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma + 1 == text.size())
    throw std::invalid_argument("--failing wants CODE,URL, not \"" + std::string(text) + "\"");
  return {std::string(text.substr(comma + 1)), ParseNumber<uint32_t>("--failing", text.substr(0, comma))};
}

}  // namespace

SoakOptions ParseSoakOptions(int argc, char** argv) {
  SoakOptions options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view option = argv[index];
    // Checked before the name, so an unknown option in last place is reported as wanting a value.
    if (index + 1 >= argc) throw std::invalid_argument(std::string(option) + " wants a value");
    const std::string_view value = argv[++index];
    if (option == "--good")
      options.good_url = value;
    else if (option == "--failing")
      options.failing.push_back(ParseFailing(value));
    else if (option == "--play-seconds")
      options.play_seconds = ParseNumber<double>(option, value);
    else if (option == "--play-warm-up")
      options.play_warm_up_seconds = ParseNumber<double>(option, value);
    else if (option == "--sample-every")
      options.sample_every_seconds = ParseNumber<double>(option, value);
    else if (option == "--cycles")
      options.cycles = ParseNumber<int>(option, value);
    else if (option == "--cycle-warm-up")
      options.cycle_warm_up = ParseNumber<int>(option, value);
    else if (option == "--sample-every-cycles")
      options.sample_every_cycles = ParseNumber<int>(option, value);
    else if (option == "--growth-limit")
      options.growth_limit_percent = ParseNumber<double>(option, value);
    else if (option == "--flaky")
      options.flaky_url = value;
    else if (option == "--flaky-seconds")
      options.flaky_seconds = ParseNumber<double>(option, value);
    else if (option == "--flaky-warm-up")
      options.flaky_warm_up_seconds = ParseNumber<double>(option, value);
    else if (option == "--silence-per-drop")
      options.silence_per_drop_seconds = ParseNumber<double>(option, value);
    else
      throw std::invalid_argument("unknown option \"" + std::string(option) + "\"");
  }
  if (options.good_url.empty() && (options.play_seconds > 0 || options.cycles > 0))
    throw std::invalid_argument("--good is required for the playback and the cycles");
  // CyclePhase picks a station modulo the size of this list, so it must not be empty.
  if (options.failing.empty() && options.cycles > 0)
    throw std::invalid_argument("the cycles want at least one --failing station");
  if (options.play_warm_up_seconds > options.play_seconds)
    options.play_warm_up_seconds = options.play_seconds;
  // With --cycles 50 the default warm-up of 100 becomes 50, so the baseline is still taken, after
  // the last cycle.
  if (options.cycle_warm_up > options.cycles) options.cycle_warm_up = options.cycles;
  if (options.sample_every_seconds <= 0) options.sample_every_seconds = options.play_seconds;
  if (options.flaky_warm_up_seconds > options.flaky_seconds)
    options.flaky_warm_up_seconds = options.flaky_seconds;
  // CyclePhase divides by this interval; 0 becomes one interval as long as the phase.
  if (options.sample_every_cycles <= 0) options.sample_every_cycles = options.cycles;
  return options;
}

}  // namespace sonavire::soak
