#pragma once
// Links from outside the window: `sonavire URL` on the command line, and a playlist file
// or a link opened with the program from a file manager or a browser (handed to the
// running instance, desktop/single_instance.h). Widget-free; UI thread only.
//
// A link is
// - an http or https URL: the station's address as it is (a playlist there is walked by
//   the player when it plays);
// - a file: URL or an absolute path of a playlist file (PLS, M3U, XSPF, ASX): its first
//   station is the station, named by the playlist's title for it. Only a regular file of
//   at most playlist::kMaxPlaylistBytes is read; it is opened without waiting on a pipe.
// Anything else, and any link holding a control character, names no station.

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presets/presets.h"

namespace sonavire::app {

struct LinkStations {
  std::vector<uint64_t> added;      // presets added, for stations new to the list
  std::optional<uint64_t> to_play;  // the station of the first link that names one
  std::vector<std::string> errors;  // a message for each link that names none
};

// Adds to presets a preset for each station the links name that the list does not have
// (URLs compared as TPresets::Add does). Throws only what TPresets::Add throws.
LinkStations StationsOfLinks(const QStringList& links, TPresets& presets);

// The station a single link names: its URL and the playlist's title for it (empty for a
// URL); or, in error, a message for the user.
struct LinkStation {
  std::string url;
  std::string title;
  std::string error;  // empty when url is set
};
LinkStation StationOfLink(const QString& link);

}  // namespace sonavire::app
