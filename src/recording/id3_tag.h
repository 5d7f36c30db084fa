#pragma once
// The ID3v2.4 tag put before a saved MP3 (or MP2) song: its title (TIT2) and artist
// (TPE1), in UTF-8. Pure: any thread, no locks; throws only std::bad_alloc.

#include <cstdint>
#include <string_view>
#include <vector>

namespace sonavire::recording {

// A whole tag (header and frames, no padding) naming the title and, when not empty, the
// artist. Both are UTF-8; a NUL in them ends the text there. Texts longer than 64 KiB are
// cut at a character boundary.
std::vector<uint8_t> Id3v2Tag(std::string_view artist, std::string_view title);

}  // namespace sonavire::recording
