#pragma once
// Stations of the community directory in the presets: adding a search result, and
// refreshing the saved ones from the directory's answer. Widget-free; UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "directory/station.h"
#include "presets/presets.h"

namespace sonavire::app {

struct AddedStation {
  uint64_t preset_id = 0;
  bool added = false;  // false: a preset had the URL already
};

// Adds a preset for station: URL its PlayUrl, Name its name (a given name, kept when the
// station plays, unless blank), Genre from its tags
// (GenreOfTags), BitRate its bit rate, DirectoryUuid its id. A preset with that URL
// already (ASCII case ignored) is kept as it is, but gains the id when it has none.
// station must have a PlayUrl (the reader drops the others).
AddedStation AddDirectoryStation(TPresets& presets, const directory::DirectoryStation& station);

// The ids of the presets that came from the directory, in the collection's order, each
// once.
std::vector<std::string> DirectoryUuids(const TPresets& presets);

// Brings the presets with an id in answer up to date: name (unless the listener gave
// one), bit rate and, when the
// directory now gives another address that no other preset has, the URL (the preset is
// then made anew at the end of the collection, with what it had otherwise). Returns a
// line for each preset changed, as "<old name>: ..." (UTF-8 bytes as stored); presets the
// answer does not name are left alone. The active preset's id may change with its URL:
// active (when given) is updated to the new id.
std::vector<std::string> ApplyRefresh(TPresets& presets,
                                      const std::vector<directory::DirectoryStation>& answer,
                                      uint64_t* active = nullptr);

}  // namespace sonavire::app
