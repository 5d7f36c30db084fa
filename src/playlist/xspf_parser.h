#pragma once
// XSPF playlists: each <track> gives its <location> elements (several are alternatives
// for one track, in order) with the track's <title>, wherever in the track they stand.
// Locations outside a track (the playlist's own) and anything inside <extension> are not
// entries. Element names are compared without regard to ASCII case; entities and CDATA
// are read (xml_tokenizer.h); a track or element left open at the end still counts.
//
// Pure: any thread; linear in the text, no recursion; throws only std::bad_alloc.

#include <string_view>

#include "playlist/entries.h"

namespace sonavire::playlist {

// text: the playlist as BodyText gives it.
void ParseXspf(std::string_view text, EntryCollector& out);

}  // namespace sonavire::playlist
