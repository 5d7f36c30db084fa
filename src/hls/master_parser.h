#pragma once
// Reads the lines of a master playlist (RFC 8216, 4.3.4). Internal to ParsePlaylist.
// Pure; throws detail::PlaylistFailure and std::bad_alloc.

#include <string_view>

#include "hls/playlist.h"
#include "hls/playlist_lines.h"

namespace sonavire::hls::detail {

MasterPlaylist ParseMasterLines(PlaylistLines lines, std::string_view base_url);

}  // namespace sonavire::hls::detail
