#include "history/entry.h"

#include <time.h>

namespace sonavire::history {

std::string CapField(std::string text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Back off the continuation bytes (10xxxxxx) of a sequence the cut would split; a
  // sequence is at most four bytes, so bytes that are not UTF-8 cost at most three.
  while (end > 0 && max_bytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

Moment Now() {
  Moment now;
  now.steady = std::chrono::steady_clock::now();
  const auto wall = std::chrono::system_clock::now();
  const time_t seconds = std::chrono::system_clock::to_time_t(wall);
  now.wall.unix_seconds = static_cast<int64_t>(seconds);
  tm local{};
  if (::localtime_r(&seconds, &local) != nullptr)
    now.wall.utc_offset_seconds = static_cast<int32_t>(local.tm_gmtoff / 60 * 60);
  return now;
}

}  // namespace sonavire::history
