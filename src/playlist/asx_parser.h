#pragma once
// ASX playlists: each <entry> gives its <ref href="..."> elements (several are
// alternatives for one entry, in order) with the entry's <title>; an <entryref href="...">
// points at another playlist and is an entry like any other (opening it shows it is a
// playlist). Refs outside any entry count too, untitled. Element and attribute names in
// any case, values quoted with ' or " or not at all; ASX files are seldom well-formed
// (xml_tokenizer.h). An entry left open at the end still counts.
//
// Pure: any thread; linear in the text, no recursion; throws only std::bad_alloc.

#include <string_view>

#include "playlist/entries.h"

namespace sonavire::playlist {

// text: the playlist as BodyText gives it.
void ParseAsx(std::string_view text, EntryCollector& out);

}  // namespace sonavire::playlist
