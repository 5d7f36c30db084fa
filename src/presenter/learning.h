#pragma once
// What a playing station teaches its preset: name, genre, bit rate and metadata interval
// as the server announces them. Widget-free; UI thread (it changes a preset); only
// std::bad_alloc escapes.

#include <string_view>

#include "presenter/tags.h"
#include "presets/presets.h"

namespace sonavire {

// Copies the announced values into preset, each compared exactly (bytes, untrimmed):
// - Name becomes station_caption when DisplayName() differs from it (so a station that
//   announces no name leaves Name empty and the URL is shown), but only while the name is
//   automatic: a name the listener or the directory gave (NameGiven) is kept;
// - Genre becomes genre_caption when it differs;
// - the bit rate is set from the "icy-br" value when BitRateText() differs from that
//   value followed by " kbps" (no "icy-br" gives 0);
// - Metaint becomes the integer the "icy-metaint" value holds (0 when none) when it
//   differs.
// station_caption and genre_caption are the raw values shown for "icy-name" and
// "icy-genre". Returns true only when Name, Genre, BitRate or Metaint now holds a
// different value than before, so the station list is rebuilt only then.
bool LearnFromStream(TRadioPreset& preset, std::string_view station_caption, std::string_view genre_caption,
                     const TKeys& stream_keys);

}  // namespace sonavire
