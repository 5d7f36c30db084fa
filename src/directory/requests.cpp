/*
 * Builds the paths and form body sent to the station directory, and turns a configured list into
 * base URLs. Values typed by the user are percent-encoded, while station ids go in as they are,
 * because the ids IsStationUuid accepts hold only hex digits and hyphens.
 */
#include "directory/requests.h"

#include <algorithm>

#include "base/ascii.h"
#include "directory/station.h"

namespace sonavire::directory {

std::string SearchTarget(const SearchQuery& query) {
  std::string target = "/json/stations/search?";
  // Each filter written ends in "&", which is safe because the limit always follows: " jazz fm "
  // becomes "name=jazz%20fm&".
  const auto filter = [&target](std::string_view key, std::string_view value) {
    value = TrimBlanks(value);
    if (value.empty()) return;
    target.append(key).append("=").append(PercentEncode(value)).append("&");
  };
  filter("name", query.name);
  filter("tag", query.tag);
  filter("countrycode", query.countrycode);
  filter("language", query.language);
  target += "limit=" + std::to_string(kPageSize) + "&offset=" + std::to_string(std::max(0, query.offset)) +
            "&hidebroken=true&order=votes&reverse=true";
  return target;
}

std::string TopVotedTarget(int32_t offset) {
  return "/json/stations/topvote?limit=" + std::to_string(kPageSize) +
         "&offset=" + std::to_string(std::max(0, offset)) + "&hidebroken=true";
}

std::string ClickTarget(std::string_view uuid) { return "/json/url/" + std::string(uuid); }

std::string RefreshBody(const std::vector<std::string>& uuids) {
  std::string body = "uuids=";
  bool first = true;
  for (const std::string& uuid : uuids) {
    if (!IsStationUuid(uuid)) continue;
    if (!first) body += ",";
    body += uuid;
    // Cleared only once an id is written, so ids left out at the start leave no stray comma.
    first = false;
  }
  return body;
}

std::vector<std::string> ParseServerList(std::string_view text) {
  std::vector<std::string> servers;
  while (true) {
    const size_t comma = text.find(',');
    std::string_view entry = TrimBlanks(text.substr(0, comma));
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    std::string url = CleanUrl(entry);
    if (!url.empty() && std::find(servers.begin(), servers.end(), url) == servers.end())
      servers.push_back(std::move(url));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return servers;
}

}  // namespace sonavire::directory
