#pragma once
// M3U playlists, plain and extended: every line that is not blank and does not start with
// '#' is an entry. In the extended form "#EXTINF:<length> <attributes>,<title>" names
// the entry on the next entry line: the title is what follows the first comma outside
// double quotes (quoted attribute values may hold commas), or the first comma at all when
// a quote never closes. A later #EXTINF before that line replaces it. Every other '#' line
// ("#EXTM3U", player options) is a comment.
//
// Pure: any thread; linear in the text; throws only std::bad_alloc.

#include <string_view>

#include "playlist/entries.h"

namespace sonavire::playlist {

// text: the playlist as BodyText gives it.
void ParseM3u(std::string_view text, EntryCollector& out);

// The title of an "#EXTINF:" line (given whole); empty when it names none.
std::string_view ExtinfTitle(std::string_view line) noexcept;

}  // namespace sonavire::playlist
