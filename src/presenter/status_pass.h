#pragma once
// One status refresh from the player's snapshot: the stream's entries, whether it plays,
// how long it has played and the engine's processor load. Pure; any thread; only
// std::bad_alloc escapes.

#include <optional>
#include <string>
#include <string_view>

#include "player/player_snapshot.h"
#include "presenter/status_view.h"
#include "presenter/tags.h"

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

// When the timed status pass may stop until something wakes it: while nothing plays,
// connects or reconnects (and the sound output is not being looked for), a pass has
// nothing new to show once the processor load it shows reads 0 (the figure covers about
// the last second, so it comes down within a second or so of the stream's end). Fed the
// snapshot of each timed pass, not of the passes events run.
class StatusRest {
 public:
  // Passes in a row that find the player idle with the load reading 0, after which the
  // pass rests.
  static constexpr int kQuietPasses = 2;
  // Passes in a row that find the player idle, after which it rests whatever the load
  // reads (engine threads that keep some load while idle do not keep the pass awake).
  static constexpr int kIdlePasses = 4;

  // Counts one timed pass; true when the pass may rest after it.
  bool Pass(const engine::PlayerSnapshot& snapshot);
  // A station is asked for, or the window wants passes again for a while: the count
  // starts over.
  void Wake() noexcept { quiet_ = idle_ = 0; }

  // Nothing is playing, connecting or reconnecting, and the sound output is not being
  // looked for.
  static bool Idle(const engine::PlayerSnapshot& snapshot) noexcept;

 private:
  int quiet_ = 0;
  int idle_ = 0;
};

}  // namespace sonavire
