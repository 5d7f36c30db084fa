/*
 * Turns a directory answer into a StationList in one forward pass of a JsonCursor. ReadStations
 * walks the outer array, ReadStation fills one station from an object's members, and StringValue
 * and NumberValue turn a member's value into a field or its empty form. The cursor is the state
 * they share: each branch has to consume the value it stands at, by a read or a Skip, before the
 * next one is asked for. ReadStation reports no failure itself, so ReadStations asks the cursor
 * after each station.
 */
#include "directory/station_reader.h"

#include <cstdint>
#include <optional>

#include "directory/json_cursor.h"

namespace sonavire::directory {
namespace {

// A whole number in 0..INT32_MAX from the digits of text (a JSON number's text or a
// string), else 0.
int32_t WholeNumber(std::string_view text) noexcept {
  // Ten characters are the length of 2147483647, so the sum below stays under 10^10 and cannot
  // overflow int64_t. Leading zeros count too: "00000000128" has eleven and gives 0.
  if (text.empty() || text.size() > 10) return 0;
  int64_t value = 0;
  for (const char c : text) {
    // One foreign character voids the whole text: "-1", "128.0" and "1e3" give 0, not the digits
    // before it.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // Too large is unknown, not clamped: "2147483648" gives 0.
  return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

// The value at the cursor as a string member: its text, or nullopt for any other type
// (then passed over).
std::optional<std::string> StringValue(JsonCursor& json) {
  if (json.Peek() == JsonKind::kString) return json.ReadString();
  // The argument follows the nesting of the value: 0 for the outermost one, 1 for an array
  // element, 2 for a station's member.
  json.Skip(2);
  return std::nullopt;
}

int32_t NumberValue(JsonCursor& json) {
  switch (json.Peek()) {
    case JsonKind::kNumber: {
      const std::optional<std::string_view> text = json.ReadNumber();
      return text ? WholeNumber(*text) : 0;
    }
    case JsonKind::kString: {
      const std::optional<std::string> text = json.ReadString();
      return text ? WholeNumber(*text) : 0;
    }
    default:
      json.Skip(2);
      return 0;
  }
}

// Reads the object at the cursor (depth 1) into station.
void ReadStation(JsonCursor& json, DirectoryStation& station) {
  json.EnterObject();
  bool first = true;
  while (const std::optional<std::string> key = json.NextMember(first)) {
    const auto text = [&json](std::string& field, size_t limit) {
      // The field is cleared when the value is no string, so the last of two equal names counts
      // even then: "name":"A" followed by "name":5 leaves it empty.
      if (const std::optional<std::string> value = StringValue(json))
        field = CleanText(*value, limit);
      else
        field.clear();
    };
    if (*key == "stationuuid") {
      const std::optional<std::string> value = StringValue(json);
      // An id is taken whole or not at all, without trimming: " ab12" leaves it empty, and the
      // station is still kept.
      station.uuid = value && IsStationUuid(*value) ? *value : std::string();
    } else if (*key == "name") {
      text(station.name, kMaxTextBytes);
    } else if (*key == "url" || *key == "url_resolved") {
      const std::optional<std::string> value = StringValue(json);
      (*key == "url" ? station.url : station.url_resolved) = value ? CleanUrl(*value) : std::string();
    } else if (*key == "tags") {
      text(station.tags, kMaxTagsBytes);
    } else if (*key == "country") {
      text(station.country, kMaxTextBytes);
    } else if (*key == "countrycode") {
      text(station.countrycode, kMaxTextBytes);
    } else if (*key == "language") {
      text(station.language, kMaxTextBytes);
    } else if (*key == "codec") {
      text(station.codec, kMaxTextBytes);
    } else if (*key == "bitrate") {
      station.bitrate = NumberValue(json);
    } else if (*key == "votes") {
      station.votes = NumberValue(json);
    } else {
      json.Skip(2);
    }
  }
}

}  // namespace

StationList ReadStations(std::string_view text) {
  StationList list;
  JsonCursor json(text);
  const JsonKind kind = json.Peek();
  if (kind != JsonKind::kArray) {
    // A value of another kind is JSON all the same, when all of it reads.
    const bool other_json = kind != JsonKind::kBad && json.Skip(0) && json.AtEnd();
    list.error = other_json ? "it is not a list of stations"
                            : "it is not JSON (at byte " + std::to_string(json.Offset()) + ")";
    return list;
  }
  json.EnterArray();
  bool first = true;
  while (json.NextElement(first)) {
    if (json.Peek() != JsonKind::kObject) {
      if (json.Skip(1)) ++list.left_out;
      continue;
    }
    DirectoryStation station;
    ReadStation(json, station);
    // Has to come before the station is judged: a failed read leaves it half filled, and it must
    // be neither counted nor kept.
    if (json.Failed()) break;
    if (station.PlayUrl().empty()) {
      ++list.left_out;
      continue;
    }
    list.stations.push_back(std::move(station));
  }
  // Text after the closing bracket spoils the answer too: "[] x" is an error.
  if (json.Failed() || !json.AtEnd()) {
    // Stations already read are given up, so an error never comes with a partial list. The reset
    // comes first because it would wipe the message as well.
    list = StationList{};
    list.error = "it is not JSON (at byte " + std::to_string(json.Offset()) + ")";
  }
  return list;
}

}  // namespace sonavire::directory
