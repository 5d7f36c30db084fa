#pragma once
// What a station calls itself, from everything the player knows of the stream: the rule
// behind PlayerSnapshot::station_name and station_genre.
//
// A continuous stream (ICY, plain HTTP) is named by its icy-name, a header first, else an
// entry of the metadata heard; its genre by icy-genre the same way. A station that says
// nothing stays unnamed (the window shows its URL).
//
// An HLS presentation carries no such header as a rule. It is named, in this order, by an
// icy-name header its playlist's response has all the same, the master playlist's name
// for it, the TRSN (station name) then TRSO (owner) frame of its segments' ID3 tags, the
// title of the playlist entry (PLS Title, M3U #EXTINF) that led to it, and else the host
// of the station's URL; its genre by an icy-genre header, else the segments' TCON.
//
// Header values count as the panel lists them: without apostrophes at both ends, and not
// at all when blank. Pure function: any thread; throws only std::bad_alloc.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/header_field.h"
#include "player/player_snapshot.h"
#include "source/hls_source.h"

namespace sonavire::engine {

struct StationClues {
  const std::vector<HeaderField>& headers;
  const std::vector<HeaderField>& metadata;  // the latest block heard, as MetadataFields gives it
  // Set for an HLS presentation.
  const std::optional<HlsStationNames>& hls;
  // PlaylistWalk::CurrentTitle of the stream that plays.
  std::string_view entry_title;
  // The station's URL, as Player::Open was given it.
  std::string_view url;
};

struct StationAnnouncement {
  std::string name;
  StationNameSource name_from = StationNameSource::None;
  std::string genre;
  StationGenreSource genre_from = StationGenreSource::None;
  bool operator==(const StationAnnouncement&) const = default;
};

StationAnnouncement AnnounceStation(const StationClues& clues);

// The host of url in lower case, without user information or port ("radio.example",
// "[::1]"); empty when url has none.
std::string UrlHost(std::string_view url);

}  // namespace sonavire::engine
