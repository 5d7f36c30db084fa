#pragma once
// Which stream of a master playlist a radio player fetches: audio without video where
// the station offers it, the best of those, and what the master says about the station.
//
// Pure functions: any thread, no locks; they throw only std::bad_alloc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hls/playlist.h"

namespace sonavire::hls {

struct VariantChoice {
  std::string uri;           // the media playlist to play
  uint64_t bandwidth = 0;    // its BANDWIDTH in bits per second; 0 for a rendition (it has none)
  bool audio_only = false;   // false: no audio-only stream was offered, this one has video too
  std::string station_name;  // empty when the master names none
  bool operator==(const VariantChoice&) const = default;
};

// The choice, in this order:
//  1. the audio-only variant with the highest BANDWIDTH (the first of equals): one whose
//     CODECS lists only audio codecs, or, without CODECS, one with neither RESOLUTION
//     nor a VIDEO group;
//  2. else an EXT-X-MEDIA TYPE=AUDIO rendition with a URI: the one whose group the
//     highest-bandwidth variant uses, DEFAULT before others, AUTOSELECT before others,
//     then the first;
//  3. else the variant with the lowest BANDWIDTH (the same audio for the least data).
// The station name is the VALUE of SESSION-DATA "com.apple.hls.title", else the chosen
// variant's NAME. nullopt when the master offers nothing to play.
std::optional<VariantChoice> ChooseVariant(const MasterPlaylist& master);

// True when `codecs` (a CODECS value: codec names separated by commas) names at least one
// codec and only audio ones: mp4a.* (AAC, MP3 as mp4a.40.34 or mp4a.6B, ...), mp3, ac-3,
// ec-3, opus, flac, in any letter case.
bool HasOnlyAudioCodecs(std::string_view codecs);

}  // namespace sonavire::hls
