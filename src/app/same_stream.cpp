/*
 * Tells new presets from loaded ones by id and compares each new one with the others once. Notice
 * checks that the snapshot belongs to the active preset, lets Playing record and compare its
 * stream, and words the match.
 */
#include "app/same_stream.h"

#include <algorithm>

#include "app/shown_text.h"
#include "web/url_reference.h"

namespace sonavire::app {

void SameStreams::PresetsLoaded(const TPresets& presets) {
  // Loaded ids 3, 7 and 5 give 7, so a preset with id 8 is new; this relies on later presets
  // getting higher ids.
  last_loaded_id_ = 0;
  for (int i = 0; i < presets.Count(); ++i)
    last_loaded_id_ = std::max(last_loaded_id_, presets.Items(i).Id());
}

std::optional<uint64_t> SameStreams::Playing(const TPresets& presets, const TRadioPreset& preset,
                                             std::string_view stream) {
  const std::string normalised = web::NormaliseUrl(stream.empty() ? std::string_view(preset.URL) : stream);
  // Stored before the early return, so a loaded preset's stream is known when a new one is
  // compared.
  streams_[preset.Id()] = normalised;
  // insert also marks a comparison that finds nothing, so that one is not repeated either.
  if (preset.Id() <= last_loaded_id_ || !checked_.insert(preset.Id()).second) return std::nullopt;
  for (int i = 0; i < presets.Count(); ++i) {
    const TRadioPreset& other = presets.Items(i);
    if (other.Id() == preset.Id()) continue;
    const auto seen = streams_.find(other.Id());
    if (web::NormaliseUrl(other.URL) == normalised || (seen != streams_.end() && seen->second == normalised))
      return other.Id();
  }
  return std::nullopt;
}

std::optional<QString> SameStreams::Notice(const TPresets& presets, const TRadioPreset* active,
                                           const engine::PlayerSnapshot& now) {
  // A snapshot of another URL would be stored as this preset's stream and use up its one
  // comparison.
  if (active == nullptr || now.state != engine::PlayerState::Playing || now.url != active->URL)
    return std::nullopt;
  const std::optional<uint64_t> other = Playing(presets, *active, now.stream_url);
  const TRadioPreset* same = other ? presets.FindById(*other) : nullptr;
  if (same == nullptr) return std::nullopt;
  return QStringLiteral("Same stream as \u201C%1\u201D.").arg(ShownText(same->DisplayName()));
}

}  // namespace sonavire::app
