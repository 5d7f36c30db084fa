#pragma once
// PLS playlists: an INI-style "[playlist]" section with FileN=URL, TitleN=, LengthN=,
// NumberOfEntries= and Version=. Entries come in the order of N, not of the lines (many
// files list File2 before File1, or leave gaps). Keys are compared without regard to case,
// blanks around keys and values are dropped, unknown keys and lines that are no key=value
// are skipped, and so are keys under any other section; keys before any section are read
// (some files leave out the header). For a repeated key the first one counts. Comment
// lines start with ';' or '#'.
//
// Pure: any thread; linear in the text (plus sorting the numbers); throws only
// std::bad_alloc.

#include <string_view>

#include "playlist/entries.h"

namespace sonavire::playlist {

// text: the playlist as BodyText gives it.
void ParsePls(std::string_view text, EntryCollector& out);

}  // namespace sonavire::playlist
