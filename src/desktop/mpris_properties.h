#pragma once
// What the MPRIS2 player interface says about the player, made from NowPlaying, and what
// changed between two such states: the pure part of MprisService, with no bus and no
// widgets. UI thread (it holds no locks; one object per service).
//
// The metadata of a station that plays:
//   mpris:trackid  an object path of our own, kMprisTrackPathPrefix + a number that is new
//                  for each new station and each new title (TrackNumbering)
//   xesam:title    the stream's title, or only its part after the artist when it splits as
//                  "Artist - Title" (SplitArtistTitle); the station's name while the
//                  stream has sent no title
//   xesam:artist   the artist, as a list of one, only when the title splits
//   xesam:album    the station's name: a station has no album, and radio players
//                  conventionally put the station there, where desktop widgets show it
//                  under the title
//   xesam:url      the station's URL
// While nothing plays it is only mpris:trackid, kMprisNoTrack. Text goes as the window has
// it (control characters included), but for NUL, which a D-Bus string cannot hold: it
// becomes U+FFFD.
//
// Volume is the window's control (volume_level / 100), and 0 while muted: MPRIS has no
// mute of its own, and a muted player that read as loud would look as if it played
// unheard. Setting Volume while muted sets the level and unmutes, but for 0, which leaves
// it muted at its level (see app/volume_control.h).

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

#include "desktop/now_playing.h"

namespace sonavire::desktop {

inline constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The track id MPRIS reserves for "no track".
inline constexpr const char* kMprisNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
inline constexpr const char* kMprisTrackPathPrefix = "/io/github/sonavire/Sonavire/track/";

// Numbers what plays for mpris:trackid.
class TrackNumbering {
 public:
  // 0 while Stopped. While Playing: the number given last when the station and the title
  // are those of the last call and it was Playing too, else the next number (1 first).
  // So a new title, another station, or the same one played again after a stop, is new.
  uint64_t Number(const NowPlaying& now);

 private:
  uint64_t last_number_ = 0;
  bool playing_ = false;
  uint64_t station_id_ = 0;
  QString title_;
};

struct MprisMetadata {
  // An object path: kMprisNoTrack or kMprisTrackPathPrefix + number.
  QString track_id = QString::fromLatin1(kMprisNoTrack);
  QString title;  // each of these is left out of the map when empty
  QStringList artist;
  QString album;
  QString url;

  bool operator==(const MprisMetadata&) const = default;
};

// The properties of org.mpris.MediaPlayer2.Player that follow the player. The others are
// fixed: Position 0, Rate, MinimumRate and MaximumRate 1.0, CanSeek false, CanControl true.
struct MprisPlayerProperties {
  QString playback_status = QStringLiteral("Stopped");  // or "Playing": live radio has no pause
  MprisMetadata metadata;
  double volume = 1.0;    // 0 to 1; 0 while muted
  bool can_play = false;  // these three: the list has stations
  bool can_go_next = false;
  bool can_go_previous = false;
  bool can_pause = false;  // while Playing (Pause stops)

  bool operator==(const MprisPlayerProperties&) const = default;
};

// track: TrackNumbering's number for now (0 while Stopped).
MprisPlayerProperties MprisPlayerPropertiesOf(const NowPlaying& now, uint64_t track);

// The metadata as a{sv}: mpris:trackid as a QDBusObjectPath, xesam:artist as a
// QStringList, the others as QString.
QVariantMap MetadataMap(const MprisMetadata& metadata);

// The properties whose values differ between before and after, by name on the bus, with
// after's values (Metadata whole): what one PropertiesChanged carries. Empty when
// nothing changed.
QVariantMap ChangedProperties(const MprisPlayerProperties& before, const MprisPlayerProperties& after);

}  // namespace sonavire::desktop
