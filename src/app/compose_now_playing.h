#pragma once
// The player as the desktop services see it (desktop/now_playing.h), composed from one
// status pass's snapshot and view. Pure; any thread.

#include "desktop/now_playing.h"
#include "player/player.h"
#include "presenter/status_view.h"
#include "presets/presets.h"

namespace sonavire::app {

// active: the active preset, or null. Playing while the snapshot connects, plays or
// reconnects; the title is the one lblPlaying shows while the view is active.
desktop::NowPlaying ComposeNowPlaying(const engine::PlayerSnapshot& snapshot, const StatusView& view,
                                      const TRadioPreset* active, const ProgramSettings& settings,
                                      bool has_stations);

}  // namespace sonavire::app
