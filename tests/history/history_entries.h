#pragma once
// Entries for the history tests, each telling its number. Test helper.

#include <string>

#include "history/entry.h"

namespace sonavire::history::testing {

// Entry n: started n seconds after a fixed moment, on one of three stations, with a
// title that names n.
inline Entry NumberedEntry(int n) {
  const int station = n % 3;
  return Entry{LocalTime{1'700'000'000 + n, 3600}, "Station " + std::to_string(station),
               "http://127.0.0.1/" + std::to_string(station), "Artist - Title " + std::to_string(n)};
}

}  // namespace sonavire::history::testing
