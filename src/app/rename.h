#pragma once
// Renaming a preset as the listener does it in the station list. Widget-free; UI thread
// only (it changes a preset); only std::bad_alloc escapes.

#include <string>

#include "presets/presets.h"

namespace sonavire::app {

// Gives preset the name typed (bytes, as StoredText makes them): a blank one (spaces and
// lower bytes only) makes the name automatic again, so the URL shows until the server
// announces a name; any other is the listener's and is kept when the station plays.
// Returns whether the preset's name or its origin changed.
bool RenamePreset(TRadioPreset& preset, const std::string& typed);

}  // namespace sonavire::app
