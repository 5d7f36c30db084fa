// What the player announces as a station's name and genre (PlayerSnapshot::station_name,
// station_genre): the order of the sources, and against the loopback stations an HLS
// presentation named by its segments' ID3, by the playlist entry that linked it, or by its
// host, and an ICY station by its headers alone, with the header list left as received.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "document_server.h"
#include "hls_station.h"
#include "player/station_announcement.h"
#include "player_fixture.h"
#include "playlist_writer.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::AnnounceStation;
using engine::HeaderField;
using engine::HlsStationNames;
using engine::PlayerSnapshot;
using engine::PlayerState;
using engine::StationGenreSource;
using engine::StationNameSource;

// One row of the rule table. The fields from headers to url are handed to AnnounceStation in this
// order, name only labels a failure, and the rest is what must come back.
struct RuleCase {
  std::string name;
  std::vector<HeaderField> headers;
  std::vector<HeaderField> metadata;
  // Whether this holds a value is what tells the two kinds of stream apart, not what the value
  // contains. {} leaves it unset, for an ICY stream; HlsStationNames{} is an HLS presentation that
  // names nothing and so may fall back to the entry's title or the host.
  std::optional<HlsStationNames> hls;
  std::string entry_title;
  std::string url;
  std::string expected_name;
  StationNameSource name_from;
  std::string expected_genre;
  StationGenreSource genre_from;
};

TEST(AnnounceStation, TheSourcesInTheirOrder) {
  // The user, password, port, path and capitals are there for the host row, which must reduce all
  // this to "radio.example".
  const std::string url = "http://User:Pw@Radio.Example:8000/live/index.m3u8";
  // All four are filled, so a row using it shows which source wins and not merely which one is
  // present.
  const HlsStationNames all{"Master Name", "Id3 Name", "Id3 Owner", "Id3 Genre"};
  // Going down the HLS rows, the source that won is taken away and the next one has to step in:
  // header, master, TRSN, TRSO, entry title, host, nothing. Two rows also pin how text is tidied:
  // the genre 'Jazz' loses its quotes, and a name of two spaces counts as missing, both as a
  // header and as a master name.
  const std::vector<RuleCase> cases = {
      {"icy headers",
       {{"icy-name", "Radio X"}, {"icy-genre", "'Jazz'"}},
       {{"icy-name", "Meta"}},
       {},
       "Title",
       url,
       "Radio X",
       StationNameSource::Header,
       "Jazz",
       StationGenreSource::Header},
      {"icy: a blank header, then the metadata",
       {{"icy-name", "  "}},
       {{"StreamTitle", "x"}, {"icy-name", "Meta"}, {"icy-genre", "Pop"}},
       {},
       "Title",
       url,
       "Meta",
       StationNameSource::Metadata,
       "Pop",
       StationGenreSource::Metadata},
      {"icy: nothing says, and no title or host is taken",
       {{"Content-Type", "audio/mpeg"}},
       {},
       {},
       "Title",
       url,
       "",
       StationNameSource::None,
       "",
       StationGenreSource::None},
      {"hls: a real icy-name header first",
       {{"ICY-Name", "Header Name"}},
       {},
       all,
       "Title",
       url,
       "Header Name",
       StationNameSource::Header,
       "Id3 Genre",
       StationGenreSource::Id3},
      {"hls: the master",
       {},
       {},
       all,
       "Title",
       url,
       "Master Name",
       StationNameSource::Presentation,
       "Id3 Genre",
       StationGenreSource::Id3},
      {"hls: TRSN",
       {},
       {},
       HlsStationNames{"", "Id3 Name", "Id3 Owner", ""},
       "Title",
       url,
       "Id3 Name",
       StationNameSource::Id3Name,
       "",
       StationGenreSource::None},
      {"hls: TRSO",
       {},
       {},
       HlsStationNames{"", "", "Id3 Owner", ""},
       "Title",
       url,
       "Id3 Owner",
       StationNameSource::Id3Owner,
       "",
       StationGenreSource::None},
      {"hls: the entry's title; metadata is no source",
       {},
       {{"icy-name", "Injected"}},
       HlsStationNames{},
       "Title",
       url,
       "Title",
       StationNameSource::PlaylistEntry,
       "",
       StationGenreSource::None},
      {"hls: the host",
       {},
       {},
       HlsStationNames{"  ", "", "", ""},
       "",
       url,
       "radio.example",
       StationNameSource::Host,
       "",
       StationGenreSource::None},
      {"hls: an IPv6 host",
       {},
       {},
       HlsStationNames{},
       "",
       "https://[::1]:8443/a.m3u8",
       "[::1]",
       StationNameSource::Host,
       "",
       StationGenreSource::None},
      {"hls: no host at all",
       {},
       {},
       HlsStationNames{},
       "",
       "not a url",
       "",
       StationNameSource::None,
       "",
       StationGenreSource::None},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The braces fill the argument by position, so their order has to follow the declaration of
    // the parameter type.
    const engine::StationAnnouncement got =
        AnnounceStation({c.headers, c.metadata, c.hls, c.entry_title, c.url});
    EXPECT_EQ(got.name, c.expected_name);
    // The source is checked beside the text, since the text alone does not say which rule chose
    // it; an empty name has to come with None.
    EXPECT_EQ(got.name_from, c.name_from);
    EXPECT_EQ(got.genre, c.expected_genre);
    EXPECT_EQ(got.genre_from, c.genre_from);
  }
}

// The comparison is exact, case included: a header received as "ICY-Name" would not be found under
// "icy-name".
bool HasHeader(const PlayerSnapshot& snapshot, std::string_view name) {
  for (const HeaderField& field : snapshot.headers)
    if (field.name == name) return true;
  return false;
}

// The player, its owner queue and the event log come from PlayerFixture. Events stay in log_ from
// one Play to the next, so a test that plays twice has to clear them in between.
class StationName : public test::PlayerFixture {
 protected:
  // Opens url and waits until it plays and has read a segment's or a block's worth.
  PlayerSnapshot Play(const std::string& url) {
    player_->Open(url);
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. Failed also ends this wait, so a refused stream does not use up
    // the 40 s; the wait below then reports it.
    EXPECT_TRUE(owner_.RunUntil(
        [&] { return log_.Has(PlayerState::Playing) || log_.Has(PlayerState::Failed); }, 40s));
    PlayerSnapshot snapshot;
    // The condition overwrites snapshot each time it runs, so the caller gets the very snapshot
    // that was judged, not one taken later. On a timeout the last state seen is printed as its
    // number.
    EXPECT_TRUE(owner_.RunUntil(
        [&] {
          snapshot = player_->Snapshot();
          return snapshot.state == PlayerState::Playing && !snapshot.title.empty();
        },
        30s))
        << static_cast<int>(snapshot.state);
    return snapshot;
  }
};

// The master's name outranks the ID3 names, the entry's title and the host, so it is switched off
// to let those show. The extra variants are off too, and the tests can count on the "high" one
// being played.
test::HlsConfig Unnamed(test::HlsFormat format) {
  test::HlsConfig config;
  config.format = format;
  config.name_in_master = false;
  config.low_variant = false;
  config.video_variant = false;
  return config;
}

struct HlsCase {
  std::string name;
  test::HlsFormat format;
  // Station name, owner and genre, in that order; an empty one is a text the segments do not
  // supply.
  test::Id3StationText id3;
  // When false the master's URL is opened directly and pls_title is not used. When true with an
  // empty pls_title, the entry has no title to offer and the host is expected.
  bool through_pls;
  std::string pls_title;
  std::string expected;  // "" for the station's host
  StationNameSource from;
  std::string genre;
};

// gtest finds this by argument lookup when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const HlsCase& c, std::ostream* os) { *os << c.name; }

class HlsStationName : public StationName, public testing::WithParamInterface<HlsCase> {};

TEST_P(HlsStationName, IsTheSegmentsThenTheLinkingEntrysThenTheHost) {
  const HlsCase& c = GetParam();
  test::HlsConfig config = Unnamed(c.format);
  config.id3_station = c.id3;
  test::HlsStation station(config);
  test::DocumentServer documents;
  std::string url = station.master_url();
  // The playlist's single entry links the master, so the player reaches the same presentation as
  // in the direct case, but now with an entry title on hand.
  if (c.through_pls) {
    documents.Serve("/listen.pls", test::PlaylistDocument(test::PlaylistKind::Pls, {{url, c.pls_title}}));
    url = documents.url("/listen.pls");
  }
  const PlayerSnapshot playing = Play(url);
  // The host is expected without the port the station listens on.
  EXPECT_EQ(playing.station_name, c.expected.empty() ? "127.0.0.1" : c.expected);
  EXPECT_EQ(playing.station_name_from, c.from);
  EXPECT_EQ(playing.station_genre, c.genre);
  // The genre is compared after decoding: the segments of trsn_packed say "(8)", an ID3 reference
  // to the numbered genre list, and "Jazz" is expected.
  EXPECT_EQ(playing.station_genre_from, c.genre.empty() ? StationGenreSource::None : StationGenreSource::Id3);
  // The headers are the media playlist's response: no name or genre is made up there.
  EXPECT_FALSE(HasHeader(playing, "icy-name"));
  EXPECT_FALSE(HasHeader(playing, "icy-genre"));
  // After following the .pls and the master, the URL shown is that of the media playlist, not the
  // one that was opened.
  EXPECT_EQ(playing.stream_url, station.media_url("high"));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits and underscores. In trsn_timed_over_pls_title both a TRSN and an entry
// title are present, and the TRSN has to win.
INSTANTIATE_TEST_SUITE_P(
    Sources, HlsStationName,
    testing::Values(HlsCase{"trsn_packed",
                            test::HlsFormat::AacAdts,
                            {"Id3 Radio", "Owner Ltd", "(8)"},
                            false,
                            "",
                            "Id3 Radio",
                            StationNameSource::Id3Name,
                            "Jazz"},
                    HlsCase{"trsn_timed_over_pls_title",
                            test::HlsFormat::MpegTs,
                            {"Caf\xC3\xA9 Radio", "", "Ambient"},
                            true,
                            "Pls Title",
                            "Caf\xC3\xA9 Radio",
                            StationNameSource::Id3Name,
                            "Ambient"},
                    HlsCase{"trso",
                            test::HlsFormat::Fmp4,
                            {"", "Owner Ltd", ""},
                            false,
                            "",
                            "Owner Ltd",
                            StationNameSource::Id3Owner,
                            ""},
                    HlsCase{"pls_title",
                            test::HlsFormat::AacAdts,
                            {},
                            true,
                            "Pls Radio",
                            "Pls Radio",
                            StationNameSource::PlaylistEntry,
                            ""},
                    HlsCase{"host", test::HlsFormat::AacAdts, {}, false, "", "", StationNameSource::Host, ""},
                    HlsCase{"host_through_untitled_pls",
                            test::HlsFormat::MpegTs,
                            {},
                            true,
                            "",
                            "",
                            StationNameSource::Host,
                            ""}),
    [](const testing::TestParamInfo<HlsCase>& info) { return info.param.name; });

TEST_F(StationName, TheMastersNameStillNamesThePresentation) {
  test::HlsConfig config = Unnamed(test::HlsFormat::AacAdts);
  config.name_in_master = true;
  // The segments carry a competing name, so the result shows the master winning and not just being
  // the only source.
  config.id3_station = {"Id3 Radio", "", ""};
  test::HlsStation station(config);
  const PlayerSnapshot playing = Play(station.master_url());
  EXPECT_EQ(playing.station_name, config.name);
  EXPECT_EQ(playing.station_name_from, StationNameSource::Presentation);
  EXPECT_FALSE(HasHeader(playing, "icy-name"));
}

TEST_F(StationName, ARejoinedPresentationKeepsTheNamesItHadUntilOthersCome) {
  // Only the first segment says TRSN. The playlist stops moving once it lists the second,
  // and the rejoin starts there: the name heard before the loss stays, not the host.
  test::HlsConfig config = Unnamed(test::HlsFormat::AacAdts);
  // With a window of one, the second segment pushes the first out of the playlist. Were the first
  // still listed, the rejoin could read its TRSN again and the test would not show that the name
  // was kept.
  config.window_segments = 1;
  config.id3_station = {.name = "Id3 Radio", .genre = "Jazz"};
  config.id3_station_segments = 1;
  // Halfway through the second segment's time, clear of both edges: with segments of 2 s, for
  // example, the playlist would freeze at 3 s.
  config.playlist_freezes_after_seconds = 1.5 * config.segment_seconds;
  test::HlsStation station(config);
  EXPECT_EQ(Play(station.master_url()).station_name, "Id3 Radio");
  // Only a Playing that follows a Reconnecting counts. Connecting, Playing, Reconnecting is not
  // yet a rejoin; one more Playing makes it one, however many attempts came between.
  const auto rejoined = [&] {
    bool reconnecting = false;
    for (const engine::PlayerEvent& event : log_.events) {
      if (event.state == PlayerState::Reconnecting) reconnecting = true;
      if (event.state == PlayerState::Playing && reconnecting) return true;
    }
    return false;
  };
  ASSERT_TRUE(owner_.RunUntil([&] { return rejoined() || log_.Has(PlayerState::Failed); }, 30s));
  // The wait above ends on either outcome, so this tells a rejoin from a give-up before the names
  // are looked at.
  ASSERT_FALSE(log_.Has(PlayerState::Failed));
  const PlayerSnapshot after = player_->Snapshot();
  EXPECT_EQ(after.station_name, "Id3 Radio");
  // The source is kept along with the name, so the kept name is still reported as coming from ID3.
  EXPECT_EQ(after.station_name_from, StationNameSource::Id3Name);
  EXPECT_EQ(after.station_genre, "Jazz");
}

TEST_F(StationName, AnIcyStationIsNamedByItsHeadersAloneAsBefore) {
  test::TestStation named;
  test::StationConfig unnamed_config;
  unnamed_config.name = "";
  unnamed_config.genre = "";
  test::TestStation unnamed(unnamed_config);
  test::DocumentServer documents;
  // Both stations are opened through an entry titled "Pls Title", so a title is on offer each time
  // and has to be passed over.
  documents.Serve("/named.pls",
                  test::PlaylistDocument(test::PlaylistKind::Pls, {{named.url(), "Pls Title"}}));
  documents.Serve("/unnamed.pls",
                  test::PlaylistDocument(test::PlaylistKind::Pls, {{unnamed.url(), "Pls Title"}}));

  const PlayerSnapshot first = Play(documents.url("/named.pls"));
  EXPECT_EQ(first.station_name, "Sonavire Test Station");
  EXPECT_EQ(first.station_name_from, StationNameSource::Header);
  EXPECT_EQ(first.station_genre, "Test Tones");
  EXPECT_EQ(first.station_genre_from, StationGenreSource::Header);
  EXPECT_TRUE(HasHeader(first, "icy-name"));

  // Neither the entry's title nor the host names a continuous stream: the URL stays shown.
  log_.events.clear();
  // The same player moves from the named station to the unnamed one, so the empty name and genre
  // also show that nothing of the first station is carried over.
  const PlayerSnapshot second = Play(documents.url("/unnamed.pls"));
  EXPECT_EQ(second.station_name, "");
  EXPECT_EQ(second.station_name_from, StationNameSource::None);
  EXPECT_EQ(second.station_genre, "");

  player_->Close();
  EXPECT_EQ(player_->Snapshot().station_name, "");
}

}  // namespace
}  // namespace sonavire
