// What the MPRIS player interface says for a NowPlaying, the track numbers, and the diff
// that one PropertiesChanged carries: pure, no bus.

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QMetaType>

#include <ostream>
#include <string>
#include <vector>

#include "desktop/mpris_properties.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// Google Test looks PrintTo up in the namespace of the printed type. Qt's types are global by
// default, so this must stay outside sonavire::desktop. The type name is printed beside each value
// because two variants can read the same as text and still differ in type.
void PrintTo(const QVariantMap& map, std::ostream* out) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QVariant& value = it.value();
    *out << "\n  " << it.key().toStdString() << " (" << value.typeName() << "): ";
    // Object paths and string lists need branches of their own: toString() gives empty text for a
    // path, and for a list of several strings.
    if (value.canConvert<QDBusObjectPath>())
      *out << value.value<QDBusObjectPath>().path().toStdString();
    else if (value.metaType() == QMetaType::fromType<QStringList>())
      *out << value.toStringList().join(QStringLiteral(", ")).toStdString();
    else
      *out << value.toString().toStdString();
  }
}

namespace sonavire::desktop {
namespace {

// volume_level and muted keep their defaults here, so two results differ just in the arguments,
// and a test that changes the volume sets it on a copy.
NowPlaying Playing(uint64_t id, const QString& name, const QString& title) {
  NowPlaying now;
  now.status = PlaybackStatus::Playing;
  now.station_id = id;
  now.station_name = name;
  now.station_url = QStringLiteral("http://127.0.0.1:8000/stream");
  now.title = title;
  now.has_stations = true;
  return now;
}

// Built on the same prefix constant as the tested code, so the tests pin the number at the end of
// the path and not the prefix's text.
QString TrackPath(uint64_t number) {
  return QString::fromLatin1(kMprisTrackPathPrefix) + QString::number(number);
}

TEST(MprisProperties, NothingPlaying) {
  // A default NowPlaying has no station and an empty station list, which is why can_play and both
  // skip flags are expected false below.
  NowPlaying now;
  now.volume_level = 45;
  now.muted = true;  // muted reads 0, whatever level the control keeps
  const MprisPlayerProperties properties = MprisPlayerPropertiesOf(now, 0);
  EXPECT_EQ(properties.playback_status, QStringLiteral("Stopped"));
  // The whole map is compared, so a title, album or URL left over for a stopped player fails here
  // too.
  EXPECT_EQ(MetadataMap(properties.metadata),
            (QVariantMap{{QStringLiteral("mpris:trackid"),
                          QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kMprisNoTrack)))}}));
  EXPECT_DOUBLE_EQ(properties.volume, 0.0);
  now.muted = false;
  // The level is a percentage and the property a fraction: 45 becomes 0.45 once mute is off.
  EXPECT_DOUBLE_EQ(MprisPlayerPropertiesOf(now, 0).volume, 0.45);
  EXPECT_FALSE(properties.can_pause);
  EXPECT_FALSE(properties.can_play);
  EXPECT_FALSE(properties.can_go_next);
  EXPECT_FALSE(properties.can_go_previous);

  // Stations in the list are enough for play, next and previous, even while stopped. can_pause
  // stays false because it needs something playing.
  now.has_stations = true;
  const MprisPlayerProperties with_stations = MprisPlayerPropertiesOf(now, 0);
  EXPECT_TRUE(with_stations.can_play);
  EXPECT_TRUE(with_stations.can_go_next);
  EXPECT_TRUE(with_stations.can_go_previous);
  EXPECT_FALSE(with_stations.can_pause);
}

TEST(MprisProperties, MetadataOfAPlayingStation) {
  struct Case {
    const char* why;
    QString station_name;
    QString title;
    QString shown_title;
    // Empty means that xesam:artist must be missing from the map, not present with an empty list.
    QStringList artist;
  };
  // A split needs text before the separator: " - So What" stays whole and just loses its leading
  // space. Strings holding a NUL are given with their length (14 bytes, 3 bytes), since fromUtf8
  // would otherwise end at the NUL. The literals break before "D" because "\x01D" would be read as
  // one longer hex escape.
  const Case cases[] = {
      {"the title splits", "Jazz FM", "Miles Davis - So What", "So What", {"Miles Davis"}},
      {"only at the first separator", "Jazz FM", "A - B - C", "B - C", {"A"}},
      {"no separator: all title", "Jazz FM", "News at ten", "News at ten", {}},
      {"nothing before the separator", "Jazz FM", " - So What", "- So What", {}},
      {"no title yet: the station's name, never split", "Jazz - Blues FM", "", "Jazz - Blues FM", {}},
      {"non-ASCII survives the split", "Caf\u00E9 FM", "Bj\u00F6rk - J\u00F3ga", "J\u00F3ga", {"Bj\u00F6rk"}},
      {"a NUL, which the bus cannot carry, is shown replaced; other controls stay inside",
       "FM",
       QString::fromUtf8("A\0B - \x1b[31mC\x01"
                         "D",
                         14),
       QString::fromUtf8("[31mC\x01"
                         "D"),
       {QStringLiteral("A\uFFFDB")}},
      {"the station's name when it is the title too",
       QString::fromUtf8("N\0M", 3),
       "",
       QStringLiteral("N\uFFFDM"),
       {}},
      {"markup goes as it stands: the bus's strings are plain text",
       "<b>R&amp;B</b> FM",
       "<img src=\"x.png\" width=32000 height=32000> - <qt>So &lt;What&gt;",
       "<qt>So &lt;What&gt;",
       {"<img src=\"x.png\" width=32000 height=32000>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Station id 7 and track number 3 differ on purpose: the expected path ends in 3, so using the
    // id in its place would show.
    const MprisPlayerProperties properties = MprisPlayerPropertiesOf(Playing(7, c.station_name, c.title), 3);
    EXPECT_EQ(properties.playback_status, QStringLiteral("Playing"));
    EXPECT_TRUE(properties.can_pause);
    QVariantMap expected{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackPath(3)))},
        {QStringLiteral("xesam:title"), c.shown_title},
        {QStringLiteral("xesam:album"), QString(c.station_name).replace(QChar(0), QChar(0xFFFD))},
        {QStringLiteral("xesam:url"), QStringLiteral("http://127.0.0.1:8000/stream")},
    };
    // Added conditionally because the maps are compared whole, and an extra key with an empty list
    // would make them unequal.
    if (!c.artist.isEmpty()) expected.insert(QStringLiteral("xesam:artist"), c.artist);
    const QVariantMap map = MetadataMap(properties.metadata);
    EXPECT_EQ(map, expected);
    // The types the bus needs: an object path and a list of strings.
    EXPECT_EQ(map.value(QStringLiteral("mpris:trackid")).metaType(), QMetaType::fromType<QDBusObjectPath>());
    if (!c.artist.isEmpty()) {
      EXPECT_EQ(map.value(QStringLiteral("xesam:artist")).metaType(), QMetaType::fromType<QStringList>());
    }
  }
}

TEST(MprisProperties, TrackNumbersAreNewForEachTitleAndStation) {
  struct Step {
    const char* what;
    NowPlaying now;
    uint64_t number;
  };
  // Same station and title as the second-title steps, with another volume, to show that the volume
  // has no part in telling tracks apart.
  NowPlaying quieter = Playing(1, "One", "A - x");
  quieter.volume_level = 30;
  // The order matters, as each number depends on the steps before it. A stop yields 0 but does not
  // reset the count: after track 4 and a stop, the same station and title become 5. Going back to
  // "A - x" gives 6, not its former 2, so old numbers are not reused.
  const std::vector<Step> steps = {
      {"nothing plays", NowPlaying{}, 0},
      {"a station connects, no title yet", Playing(1, "One", ""), 1},
      {"the same again", Playing(1, "One", ""), 1},
      {"its first title", Playing(1, "One", "A - x"), 2},
      {"the same title at the next status pass", Playing(1, "One", "A - x"), 2},
      {"a volume change is the same track", quieter, 2},
      {"a new title", Playing(1, "One", "B - y"), 3},
      {"another station with the same title", Playing(2, "Two", "B - y"), 4},
      {"stopped", NowPlaying{}, 0},
      {"the same station and title after a stop", Playing(2, "Two", "B - y"), 5},
      {"back to an earlier title", Playing(2, "Two", "A - x"), 6},
  };
  // One object serves all steps, because the count and the last track live in it between calls.
  TrackNumbering numbering;
  for (const Step& step : steps) EXPECT_EQ(numbering.Number(step.now), step.number) << step.what;
}

TEST(MprisProperties, ChangesHoldEveryChangedPropertyAndNothingElse) {
  // Has stations, like the playing state, so that starting and stopping leave CanPlay, CanGoNext
  // and CanGoPrevious out of the diff.
  NowPlaying idle;
  idle.has_stations = true;
  const NowPlaying playing = Playing(1, "One", "A - x");
  NowPlaying quieter = playing;
  quieter.volume_level = 30;
  NowPlaying muted = playing;
  muted.muted = true;
  // Differs from idle in has_stations alone, which switches three properties together.
  NowPlaying empty_list;

  struct Case {
    const char* why;
    NowPlaying before;
    // Track numbers are set by hand here, without TrackNumbering, so one row can change the number
    // while station and title stay: the track id goes from 2 to 3, and that alone makes Metadata
    // differ.
    uint64_t before_track;
    NowPlaying after;
    uint64_t after_track;
    // Must be listed in alphabetical order, since it is compared with QVariantMap::keys(), which
    // returns sorted keys.
    QStringList changed;
  };
  const Case cases[] = {
      {"nothing changed", playing, 2, playing, 2, {}},
      {"mute is the volume 0", playing, 2, muted, 2, {"Volume"}},
      {"unmute is the level back", muted, 2, playing, 2, {"Volume"}},
      {"the volume alone", playing, 2, quieter, 2, {"Volume"}},
      {"the volume back up", quieter, 2, playing, 2, {"Volume"}},
      {"a new title", playing, 2, Playing(1, "One", "B - y"), 3, {"Metadata"}},
      {"a new track number alone is new metadata", playing, 2, playing, 3, {"Metadata"}},
      {"starting to play", idle, 0, playing, 1, {"CanPause", "Metadata", "PlaybackStatus"}},
      {"stopping", playing, 2, idle, 0, {"CanPause", "Metadata", "PlaybackStatus"}},
      {"the last station deleted", idle, 0, empty_list, 0, {"CanGoNext", "CanGoPrevious", "CanPlay"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const MprisPlayerProperties before = MprisPlayerPropertiesOf(c.before, c.before_track);
    const MprisPlayerProperties after = MprisPlayerPropertiesOf(c.after, c.after_track);
    // Argument order counts: the diff carries the values of the second state, as the checks
    // against "after" below require.
    const QVariantMap changed = ChangedProperties(before, after);
    EXPECT_EQ(changed.keys(), c.changed);
    // Each with its new value.
    const QVariantMap values{
        {QStringLiteral("PlaybackStatus"), after.playback_status},
        {QStringLiteral("Metadata"), MetadataMap(after.metadata)},
        {QStringLiteral("Volume"), after.volume},
        {QStringLiteral("CanPlay"), after.can_play},
        {QStringLiteral("CanGoNext"), after.can_go_next},
        {QStringLiteral("CanGoPrevious"), after.can_go_previous},
        {QStringLiteral("CanPause"), after.can_pause},
    };
    // The key check above settles which properties are present; this loop settles their values. A
    // key unknown to the table would be compared with an invalid QVariant and fail.
    for (auto it = changed.begin(); it != changed.end(); ++it)
      EXPECT_EQ(it.value(), values.value(it.key())) << it.key().toStdString();
  }
}

}  // namespace
}  // namespace sonavire::desktop
