#pragma once
// One status refresh from the player's snapshot: the stream's entries, whether it plays,
// how long it has played and the engine's processor load. Pure; any thread; only
// std::bad_alloc escapes.

#include <optional>
#include <string>
#include <string_view>

#include "audio/player_snapshot.h"
#include "stream/status_view.h"
#include "stream/tags.h"

namespace sonavire {

// The memo's first entry, naming the stream that plays when the station's URL was a
// playlist that led to it.
inline constexpr std::string_view kStreamUrlKey = "Stream URL";

// Rebuilds stream_keys from snapshot: the kStreamUrlKey entry when there is one, the
// header entries, then the metadata entries (empty while nothing is connected).
void ReadStreamKeys(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys);

// ReadStreamKeys, then what the window shows for this pass. The stream counts as active
// while it plays or rebuffers; connecting, ended, failed and idle are not.
StatusView ReadStatus(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys);

// Status panel 1 after a pass: kOutputLostText while the sound device is gone; nothing
// (the opening text stays) while connecting; "Reconnecting to <station_name> (attempt n
// of m)…" while a lost station connects again; else the view's playing or idle text.
// station_name: the active preset's display name (the URL when it has been deleted).
std::optional<std::string> ActivityPanelText(const engine::PlayerSnapshot& snapshot, const StatusView& view,
                                             std::string_view station_name);

}  // namespace sonavire
