/*
 * Picks one name and one genre for a station from the clues given, and records which source each
 * came from. AnnounceStation offers its candidates in order of rank to two closures, which keep
 * the first that is not blank. Field draws candidates from the header and metadata lists, and
 * UrlHost gives the last resort for an HLS name.
 */
#include "player/station_announcement.h"

#include "base/ascii.h"
#include "net/field_parser.h"
#include "web/url_reference.h"

namespace sonavire::engine {
namespace {

// Control bytes count as blank too, and so does an empty text. Without the cast, UTF-8 bytes above
// 0x7F would be negative where char is signed and pass for blanks.
bool IsBlank(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// The first field called `name` whose value is not blank, as the panel lists it: a
// header's without the apostrophes at both its ends (metadata fields come without them).
std::optional<std::string> Field(const std::vector<HeaderField>& fields, std::string_view name, bool header) {
  for (const HeaderField& field : fields) {
    if (!AsciiSameText(field.name, name)) continue;
    const std::string_view value =
        header ? WithoutEnclosingQuotes(field.value) : std::string_view(field.value);
    if (IsBlank(field.name) || IsBlank(value)) continue;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::string UrlHost(std::string_view url) {
  const web::UrlParts parts = web::SplitUrlReference(url);
  if (!parts.authority) return {};
  std::string_view host = *parts.authority;
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  const size_t bracket = host.rfind(']');
  const size_t colon = host.rfind(':');
  // Only a colon after the bracket starts a port: "[::1]:8000" is cut at index 5, while in "[::1]"
  // the last colon (2) lies before the bracket (4) and stays.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
    host = host.substr(0, colon);
  std::string lower(host);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

StationAnnouncement AnnounceStation(const StationClues& clues) {
  StationAnnouncement out;
  // The first text that is not blank wins, so the order of the calls below is the ranking; moving
  // one changes which source is shown.
  const auto name = [&](std::string text, StationNameSource from) {
    if (out.name_from != StationNameSource::None || IsBlank(text)) return;
    out.name = std::move(text);
    out.name_from = from;
  };
  const auto genre = [&](std::string text, StationGenreSource from) {
    if (out.genre_from != StationGenreSource::None || IsBlank(text)) return;
    out.genre = std::move(text);
    out.genre_from = from;
  };
  name(Field(clues.headers, "icy-name", true).value_or(""), StationNameSource::Header);
  genre(Field(clues.headers, "icy-genre", true).value_or(""), StationGenreSource::Header);
  if (!clues.hls) {
    name(Field(clues.metadata, "icy-name", false).value_or(""), StationNameSource::Metadata);
    genre(Field(clues.metadata, "icy-genre", false).value_or(""), StationGenreSource::Metadata);
    return out;
  }
  // An HLS presentation's metadata holds only the titles its source made of the ID3 tags.
  const HlsStationNames& hls = *clues.hls;
  name(hls.presentation, StationNameSource::Presentation);
  name(hls.id3_name, StationNameSource::Id3Name);
  name(hls.id3_owner, StationNameSource::Id3Owner);
  name(std::string(clues.entry_title), StationNameSource::PlaylistEntry);
  name(UrlHost(clues.url), StationNameSource::Host);
  genre(hls.id3_genre, StationGenreSource::Id3);
  return out;
}

}  // namespace sonavire::engine
