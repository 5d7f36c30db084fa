#pragma once
// One line of the listening history: a title heard long enough to count, the station it
// came from and the local time it began. Plain data; any thread.

#include <chrono>
#include <cstdint>
#include <string>

namespace sonavire::history {

// A moment of wall-clock time as it was read where it happened: seconds since the Unix
// epoch (UTC) and the local zone's offset from UTC then, a whole number of minutes.
struct LocalTime {
  int64_t unix_seconds = 0;
  int32_t utc_offset_seconds = 0;

  bool operator==(const LocalTime&) const = default;
};

struct Entry {
  LocalTime started;         // when the title began to be heard
  std::string station_name;  // UTF-8, as the station list showed it
  std::string station_url;
  std::string title;  // the title as the window showed it

  bool operator==(const Entry&) const = default;
};

// The longest field kept, in bytes; a longer one is cut at a UTF-8 character boundary
// (CapField). Titles of an ICY block are at most 4080 bytes; these leave room enough.
inline constexpr size_t kMaxStationNameBytes = 1024;
inline constexpr size_t kMaxStationUrlBytes = 4096;
inline constexpr size_t kMaxTitleBytes = 4096;

// text cut to at most max_bytes, never inside a UTF-8 sequence (a byte that is not a
// sequence's continuation ends the cut). Pure; throws only std::bad_alloc.
std::string CapField(std::string text, size_t max_bytes);

// Both clocks read at one moment: the steady one to measure how long a title is heard,
// the wall clock (with the local zone's offset) to say when it began.
struct Moment {
  std::chrono::steady_clock::time_point steady;
  LocalTime wall;
};

// The moment now, the offset from the local zone (TZ as set). Any thread; never throws.
Moment Now();

}  // namespace sonavire::history
