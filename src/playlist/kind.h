#pragma once
// The kinds of document a station's URL may answer with instead of audio. Pure: any
// thread, never throws.

#include <string_view>

namespace sonavire::playlist {

enum class Kind {
  None,  // not a playlist: the body is taken as audio
  Pls,
  M3u,  // plain or extended M3U: a list of stations
  Xspf,
  Asx,
  Hls,  // an M3U with HLS tags: a live stream in segments, for the HLS client
};

// A short name for logs and test output: "none", "PLS", "M3U", "XSPF", "ASX", "HLS".
std::string_view KindName(Kind kind) noexcept;

}  // namespace sonavire::playlist
