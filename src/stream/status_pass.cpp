/*
 * Turns one player snapshot into a key list, a StatusView and the activity panel's text.
 * ReadStatus refills the caller's list through ReadStreamKeys and composes the view from it.
 * ActivityPanelText falls back on that view for the states it has no text of its own for.
 */
#include "stream/status_pass.h"

#include "stream/open_station.h"

namespace sonavire {

void ReadStreamKeys(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys) {
  stream_keys.clear();
  if (!snapshot.stream_url.empty() && snapshot.state != engine::PlayerState::Idle)
    stream_keys.push_back(TKey{std::string(kStreamUrlKey), snapshot.stream_url});
  // Headers go in before metadata, and FindKey returns the first match, so a header wins over a
  // metadata field of the same name.
  AppendHeaderKeys(snapshot.headers, stream_keys);
  AppendMetadataKeys(snapshot.metadata, stream_keys);
}

StatusView ReadStatus(const engine::PlayerSnapshot& snapshot, TKeys& stream_keys) {
  ReadStreamKeys(snapshot, stream_keys);
  return ComposeStatusView(stream_keys, snapshot.active(), snapshot.seconds_heard,
                           snapshot.cpu_percent);
}

std::optional<std::string> ActivityPanelText(const engine::PlayerSnapshot& snapshot, const StatusView& view,
                                             std::string_view station_name) {
  // Tested before the state, so a lost output hides the connecting and reconnecting texts.
  if (snapshot.output_lost) return std::string(kOutputLostText);
  switch (snapshot.state) {
    case engine::PlayerState::Connecting:
      return std::nullopt;
    case engine::PlayerState::Reconnecting:
      return ReconnectingText(station_name, snapshot.reconnect_attempt, snapshot.reconnect_attempts);
    default:
      return view.activity_text;
  }
}

}  // namespace sonavire
