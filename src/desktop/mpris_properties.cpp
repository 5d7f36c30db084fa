/*
 * TrackNumbering gives the number for the current NowPlaying, MprisPlayerPropertiesOf builds the
 * full set of properties with it, and ChangedProperties compares two such sets and names what
 * differs. MetadataMap puts the metadata into its bus form. Only TrackNumbering keeps state
 * between calls; the rest depends on its arguments alone.
 */
#include "desktop/mpris_properties.h"

#include <QDBusObjectPath>

#include <string>
#include <utility>

#include "text/artist_title.h"

namespace sonavire::desktop {

uint64_t TrackNumbering::Number(const NowPlaying& now) {
  if (now.status != PlaybackStatus::Playing) {
    // last_number_ stays, so a number is not used again after a stop.
    playing_ = false;
    return 0;
  }
  // For example, title A gives 1, asking again still 1, title B 2, a stop 0, and B played again 3.
  if (!playing_ || now.station_id != station_id_ || now.title != title_) {
    ++last_number_;
    playing_ = true;
    station_id_ = now.station_id;
    title_ = now.title;
  }
  return last_number_;
}

namespace {

// text as a D-Bus string can hold it: NULs (which a station may send) become U+FFFD.
QString BusText(QString text) { return text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter)); }

}  // namespace

MprisPlayerProperties MprisPlayerPropertiesOf(const NowPlaying& now, uint64_t track) {
  MprisPlayerProperties properties;
  const bool playing = now.status == PlaybackStatus::Playing;
  properties.playback_status = playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
  // When stopped, track is not used and the metadata keeps its defaults, so the track id stays
  // kMprisNoTrack.
  if (playing) {
    MprisMetadata& metadata = properties.metadata;
    metadata.track_id = QString::fromLatin1(kMprisTrackPathPrefix) + QString::number(track);
    // NULs are replaced before the split, so both the artist and the title come out without them.
    const ArtistTitle split = SplitArtistTitle(BusText(now.title).toStdString());
    // With no title to show, the station's name stands in and the artist stays empty.
    if (split.title.empty()) {
      metadata.title = BusText(now.station_name);
    } else {
      metadata.title = QString::fromStdString(split.title);
      if (!split.artist.empty()) metadata.artist = QStringList{QString::fromStdString(split.artist)};
    }
    metadata.album = BusText(now.station_name);
    metadata.url = BusText(now.station_url);
  }
  // Level 45 gives 0.45; dividing by 100.0 keeps the fraction even if the level is an integer.
  properties.volume = now.muted ? 0.0 : now.volume_level / 100.0;
  properties.can_play = now.has_stations;
  properties.can_go_next = now.has_stations;
  properties.can_go_previous = now.has_stations;
  properties.can_pause = playing;
  return properties;
}

QVariantMap MetadataMap(const MprisMetadata& metadata) {
  QVariantMap map;
  // Wrapped so that it travels as an object path; a plain QString would go out as a string. This
  // is the one entry present in every map.
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(metadata.track_id)));
  if (!metadata.title.isEmpty()) map.insert(QStringLiteral("xesam:title"), metadata.title);
  if (!metadata.artist.isEmpty()) map.insert(QStringLiteral("xesam:artist"), metadata.artist);
  if (!metadata.album.isEmpty()) map.insert(QStringLiteral("xesam:album"), metadata.album);
  if (!metadata.url.isEmpty()) map.insert(QStringLiteral("xesam:url"), metadata.url);
  return map;
}

QVariantMap ChangedProperties(const MprisPlayerProperties& before, const MprisPlayerProperties& after) {
  QVariantMap changed;
  // member is a pointer to a field, so the same test serves every type. The value is built before
  // the test, and goes into the map only if the field differs.
  const auto check = [&](auto member, const char* name, QVariant value) {
    if (before.*member != after.*member) changed.insert(QString::fromLatin1(name), std::move(value));
  };
  using P = MprisPlayerProperties;
  check(&P::playback_status, "PlaybackStatus", after.playback_status);
  check(&P::metadata, "Metadata", MetadataMap(after.metadata));
  // An exact comparison of doubles works here, as the same level and mute state give the same
  // value.
  check(&P::volume, "Volume", after.volume);
  check(&P::can_play, "CanPlay", after.can_play);
  check(&P::can_go_next, "CanGoNext", after.can_go_next);
  check(&P::can_go_previous, "CanGoPrevious", after.can_go_previous);
  check(&P::can_pause, "CanPause", after.can_pause);
  return changed;
}

}  // namespace sonavire::desktop
