#pragma once
// Two presets that reach the same stream: a mount, its .pls, its .m3u and a fallback .pls
// all play one stream and, as the server names it, read the same. The listener is told
// once, when a preset added in this run first plays and turns out to be the same stream
// as another preset. Nothing is deleted. Widget-free; UI thread only; only std::bad_alloc
// escapes.
//
// Streams are compared by their normalised URLs (web::NormaliseUrl): a preset's own URL,
// and the stream each preset was seen to lead to (through playlists) while it played in
// this run.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QString>

#include "player/player.h"
#include "presets/presets.h"

namespace sonavire::app {

class SameStreams {
 public:
  // The presets there now are not new (the ones read from the file): only presets made
  // after this call are told about.
  void PresetsLoaded(const TPresets& presets);

  // preset plays stream (the URL that plays: the one a playlist led to, or its own).
  // Returns the other preset that is the same stream, the first time a new preset is seen
  // to be one; nullopt otherwise (also each later time).
  std::optional<uint64_t> Playing(const TPresets& presets, const TRadioPreset& preset,
                                  std::string_view stream);
  // Playing for active (null: none) as now shows it playing, when now is its stream; the
  // listener's words for what Playing found ("Same stream as “Name”.").
  std::optional<QString> Notice(const TPresets& presets, const TRadioPreset* active,
                                const engine::PlayerSnapshot& now);

 private:
  uint64_t last_loaded_id_ = 0;
  std::map<uint64_t, std::string> streams_;  // preset id: the normalised stream it led to
  std::set<uint64_t> checked_;               // new presets already compared
};

}  // namespace sonavire::app
