/*
 * Maps the player's state to what the desktop services publish. Station details are filled in only
 * while a station is under way, but volume, mute and has_stations are set in every state.
 */
#include "app/compose_now_playing.h"

#include "app/shown_text.h"

namespace sonavire::app {

desktop::NowPlaying ComposeNowPlaying(const engine::PlayerSnapshot& snapshot, const StatusView& view,
                                      const TRadioPreset* active, const ProgramSettings& settings,
                                      bool has_stations) {
  using engine::PlayerState;
  desktop::NowPlaying now;
  const bool under_way = snapshot.state == PlayerState::Connecting ||
                         snapshot.state == PlayerState::Playing ||
                         snapshot.state == PlayerState::Reconnecting;
  // With no active preset the status keeps its default even if the snapshot is playing, since
  // there is no station to name.
  if (under_way && active != nullptr) {
    now.status = desktop::PlaybackStatus::Playing;
    now.station_id = active->Id();
    now.station_name = ShownText(active->DisplayName());
    now.station_url = ShownText(active->URL);
    if (view.active) now.title = QString::fromStdString(view.playing_caption);
  }
  now.volume_level = settings.Volume;
  now.muted = settings.Muted;
  now.has_stations = has_stations;
  return now;
}

}  // namespace sonavire::app
