#pragma once
// Reads the directory's station lists: the answers of /json/stations/search and
// /json/stations/byuuid, a JSON array of station objects.
//
// Of each object the members stationuuid, name, url, url_resolved, tags, country,
// countrycode, language and codec are read as strings, and bitrate and votes as whole
// numbers, given as JSON numbers or as strings of decimal digits. A member of another
// type, a number out of 0..2147483647 or not whole, and a missing member read as empty
// or 0; when a name occurs twice in an object the last one counts. Texts are cleaned
// (CleanText, CleanUrl), an invalid stationuuid is dropped. An element that is not an
// object, or a station with neither url nor url_resolved an http(s) address, is left
// out and counted. Other members and nested values are passed over.
//
// Pure code: any thread, no locks; throws only std::bad_alloc. Callers cap the answer at
// kMaxAnswerBytes before reading it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "directory/station.h"

namespace sonavire::directory {

inline constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;

struct StationList {
  std::vector<DirectoryStation> stations;  // in the answer's order
  size_t left_out = 0;                     // elements that were no object or gave no address to play
  // Empty when json was an array; otherwise why it cannot be read, for a message:
  // "it is not JSON (at byte N)" or "it is not a list of stations".
  std::string error;
};

StationList ReadStations(std::string_view json);

}  // namespace sonavire::directory
