#pragma once
// Reads the lines of a media playlist (RFC 8216, 4.3.2 and 4.3.3). Internal to
// ParsePlaylist. Pure; throws detail::PlaylistFailure and std::bad_alloc.

#include <string_view>

#include "hls/playlist.h"
#include "hls/playlist_lines.h"

namespace sonavire::hls::detail {

MediaPlaylist ParseMediaLines(PlaylistLines lines, std::string_view base_url);

}  // namespace sonavire::hls::detail
