#pragma once
// The requests this program sends the community directory, as the service's rules for
// clients ask: their paths, query strings and bodies. Pure code: any thread, no locks;
// throws only std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_codec.h"  // PercentEncode, which writes the filters' values

namespace sonavire::directory {

// Stations per page of search results.
inline constexpr int32_t kPageSize = 50;
// Stations asked for in one refresh request.
inline constexpr size_t kMaxRefreshUuids = 100;

// What the user searches for; a filter that is blank is left out of the request.
struct SearchQuery {
  std::string name;
  std::string tag;
  std::string countrycode;
  std::string language;
  int32_t offset = 0;  // stations of the earlier pages: 0, kPageSize, ...
  bool operator==(const SearchQuery&) const = default;
};

// "/json/stations/search?name=...&tag=...&countrycode=...&language=...&limit=50&offset=N
// &hidebroken=true&order=votes&reverse=true": the filters trimmed of blanks (spaces and
// tabs) and percent-encoded (every byte but A-Z a-z 0-9 - . _ ~ as %XX), those left blank
// left out; a negative offset counts as 0.
std::string SearchTarget(const SearchQuery& query);

// "/json/stations/topvote?limit=50&offset=N&hidebroken=true": the stations with the most
// votes, most first, a page at a time; a negative offset counts as 0.
std::string TopVotedTarget(int32_t offset);

// "/json/url/<uuid>": the play of a station, counted by the directory. uuid must pass
// IsStationUuid (the caller checks).
std::string ClickTarget(std::string_view uuid);

inline constexpr std::string_view kRefreshPath = "/json/stations/byuuid";
// The form body of a refresh: "uuids=<uuid>,<uuid>,...". Ids that fail IsStationUuid are
// left out.
std::string RefreshBody(const std::vector<std::string>& uuids);

// Base URLs from a setting or the environment: a comma-separated list, each trimmed of
// blanks and of '/' at its end; entries that are not http(s) URLs (CleanUrl) are left out.
// In the order given.
std::vector<std::string> ParseServerList(std::string_view text);

}  // namespace sonavire::directory
