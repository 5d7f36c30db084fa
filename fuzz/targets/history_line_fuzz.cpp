// Fuzz target for the history file's line format (history/line_format.h).
//
// Input: the first byte picks the mode.
//   even: an entry built from the rest (8 bytes of Unix time, 2 of offset in minutes, then
//         three fields, each a length byte and that many bytes); its line must have exactly
//         three tabs and one newline, at the end, its time must be what a reference
//         calendar (days from civil, written apart from the program's) says, and the line
//         must read back as the same entry.
//   odd:  the rest is one line as a file might hold it; when it reads, writing the entry
//         again must give the very same bytes (reading is strict), with the time the
//         reference calendar gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "history/line_format.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::history::Entry;
using sonavire::history::LocalTime;

// The civil date of a day count from 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

std::string ReferenceTime(const LocalTime& time) {
  const int64_t local = time.unix_seconds + time.utc_offset_seconds;
  int64_t days = local / 86400;
  int64_t second = local % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  const int32_t offset = time.utc_offset_seconds;
  const int32_t magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%c%02d:%02d",
                static_cast<long long>(year), month, day, static_cast<long long>(second / 3600),
                static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60),
                offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return text;
}

uint64_t Number(sonavire::fuzz::ByteReader& reader, int bytes) {
  uint64_t value = 0;
  for (int n = 0; n < bytes; ++n) value = value << 8 | reader.Byte();
  return value;
}

void CheckBuiltEntry(sonavire::fuzz::ByteReader& reader) {
  // Times from year 0000 to 9999 local, offsets within a day, whole minutes.
  constexpr int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  constexpr int64_t kLongestOffset = 23 * 3600 + 59 * 60;
  const int64_t span = kLast - kFirst - 2 * kLongestOffset + 1;
  Entry entry;
  entry.started.unix_seconds =
      kFirst + kLongestOffset + static_cast<int64_t>(Number(reader, 8) % static_cast<uint64_t>(span));
  entry.started.utc_offset_seconds =
      static_cast<int32_t>(static_cast<int64_t>(Number(reader, 2) % (2 * 1439 + 1)) - 1439) * 60;
  for (std::string* field : {&entry.station_name, &entry.station_url, &entry.title})
    *field = std::string(reader.Text(reader.Byte()));

  const std::string line = sonavire::history::FormatLine(entry);
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  const std::string_view body(line.data(), line.size() - 1);
  FUZZ_CHECK(body.find('\n') == std::string_view::npos);
  size_t tabs = 0;
  for (const char c : body) tabs += c == '\t';
  FUZZ_CHECK(tabs == 3);
  FUZZ_CHECK(body.substr(0, 25) == ReferenceTime(entry.started));
  const std::optional<Entry> back = sonavire::history::ParseLine(body);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == entry);
}

void CheckRawLine(std::string_view line) {
  const std::optional<Entry> entry = sonavire::history::ParseLine(line);
  if (!entry) return;
  const std::string again = sonavire::history::FormatLine(*entry);
  FUZZ_CHECK(again.size() == line.size() + 1);
  FUZZ_CHECK(std::string_view(again).substr(0, line.size()) == line);
  FUZZ_CHECK(ReferenceTime(entry->started) == line.substr(0, 25));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonavire::fuzz::ByteReader reader({data, size});
  if (reader.Byte() % 2 == 0)
    CheckBuiltEntry(reader);
  else
    CheckRawLine(reader.AsText(reader.Rest()));
  return 0;
}
