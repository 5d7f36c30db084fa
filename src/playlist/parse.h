#pragma once
// Reading a playlist: the entry point the engine calls once it knows the body is one
// (detect.h) and has read it whole. Byte-order marks and UTF-16 are dealt with here
// (body_text.h), then the parser of the kind reads the entries, and each entry is
// resolved against the playlist's URL and kept or refused (web_address.h).
//
// Pure: any thread, no I/O; linear in the body and bounded in memory (at most
// kMaxEntries entries); throws only std::bad_alloc.

#include <cstddef>
#include <string_view>

#include "playlist/entries.h"
#include "playlist/kind.h"

namespace sonavire::playlist {

// The engine reads no more of a playlist than this; a larger body is refused unread.
constexpr size_t kMaxPlaylistBytes = 1 << 20;

// The entries of body, a playlist of the given kind fetched from base_url (the URL it
// came from, after redirects: relative entries are taken relative to it), in order.
// A body over kMaxPlaylistBytes, and the kinds None and Hls (an HLS playlist lists
// segments, not stations: the HLS client reads it), give no entries, only a note saying so.
Parsed Parse(Kind kind, std::string_view body, std::string_view base_url);

}  // namespace sonavire::playlist
