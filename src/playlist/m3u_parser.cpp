/*
 * Goes through the text once, carrying the title of an #EXTINF line to the next entry line, and
 * stops when the collector is full.
 */
#include "playlist/m3u_parser.h"

#include <optional>

#include "base/ascii.h"
#include "playlist/lines.h"

namespace sonavire::playlist {

std::string_view ExtinfTitle(std::string_view line) noexcept {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // In #EXTINF:-1 a="x,y",Jazz the comma after x falls inside quotes, so the title is Jazz.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ',' && !quoted) return TrimAsciiWhitespace(line.substr(i + 1));
  }
  const size_t comma = line.find(',');  // a quote that never closes: the first comma after all
  return comma == std::string_view::npos ? std::string_view{} : TrimAsciiWhitespace(line.substr(comma + 1));
}

void ParseM3u(std::string_view text, EntryCollector& out) {
  std::string_view title;
  LineReader lines(text);
  while (const std::optional<std::string_view> raw = lines.Next()) {
    const std::string_view line = TrimAsciiWhitespace(*raw);
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (StartsWithNoCase(line, "#EXTINF:")) title = ExtinfTitle(line);
      continue;
    }
    if (!out.Add(line, title)) return;
    // A title serves one entry; without this reset, a later line with no #EXTINF of its own would
    // inherit it.
    title = {};
  }
}

}  // namespace sonavire::playlist
