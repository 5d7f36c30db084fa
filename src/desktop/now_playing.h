#pragma once
// What the desktop services (MPRIS, notifications, the sleep inhibitor) are told about the
// player, and the commands they may give it. Plain data and callbacks; UI thread only.
//
// The window composes one NowPlaying per change (see app/compose_now_playing.h) and hands it to
// every service; a service compares it with the last one it was given.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace sonavire::desktop {

enum class PlaybackStatus {
  Stopped,  // nothing plays: never opened, stopped, failed or ended
  Playing,  // a station connects, plays, rebuffers or reconnects
};

struct NowPlaying {
  PlaybackStatus status = PlaybackStatus::Stopped;
  // The station opened last (the active preset); 0 and empty while Stopped.
  uint64_t station_id = 0;
  QString station_name;  // as the list shows it
  QString station_url;   // the preset's URL
  // The stream's title as the window shows it ("Artist - Title" or anything else); empty
  // while there is none or nothing plays.
  QString title;
  // The window's volume control, 0 to 100 (percent of the control, not the gain), and mute.
  int volume_level = 100;
  bool muted = false;
  // The list has at least one station: Play, Next and Previous can act.
  bool has_stations = false;

  bool operator==(const NowPlaying&) const = default;
};

// What the services may ask of the player. Each is set, and safe to call at any time on
// the UI thread; a command that cannot act (no stations) does nothing.
struct PlayerControls {
  std::function<void()> play;  // the last station again, else the selected, else the first
  std::function<void()> stop;
  std::function<void(int step)> play_adjacent;  // +1 next, -1 previous in the list's order
  std::function<void(int level)> set_volume;    // 0 to 100
  std::function<void()> raise;                  // shows the window on top
  std::function<void()> quit;                   // closes the window as the user would
  // Links from outside (URLs, playlist files): see app/open_links.h.
  std::function<void(const QStringList& links)> open_links;
};

}  // namespace sonavire::desktop
