/*
 * Checks the text and its base URL, decides from the tags whether it is a master or a media
 * playlist, and passes the lines to the matching parser. The body is read twice: a first scan
 * finds the first tag of each kind, then the chosen parser starts again from the top. Failures the
 * parsers throw are caught here and returned as a PlaylistError, so callers see one result type.
 */
#include "hls/playlist.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "hls/master_parser.h"
#include "hls/media_parser.h"
#include "hls/playlist_lines.h"
#include "web/url_reference.h"
#include "web/url_text.h"

namespace sonavire::hls {
namespace {

using detail::PlaylistLine;
using detail::PlaylistLines;

// Tags that only a master playlist has, and tags that only a media playlist has.
constexpr std::array<std::string_view, 5> kMasterTags = {"#EXT-X-STREAM-INF", "#EXT-X-I-FRAME-STREAM-INF",
                                                         "#EXT-X-MEDIA", "#EXT-X-SESSION-DATA",
                                                         "#EXT-X-SESSION-KEY"};
// A tag belongs in one of these two lists only if it settles the kind by itself; tags in neither
// list are passed over by the scan.
constexpr std::array<std::string_view, 13> kMediaTags = {"#EXTINF",
                                                         "#EXT-X-TARGETDURATION",
                                                         "#EXT-X-MEDIA-SEQUENCE",
                                                         "#EXT-X-DISCONTINUITY-SEQUENCE",
                                                         "#EXT-X-ENDLIST",
                                                         "#EXT-X-PLAYLIST-TYPE",
                                                         "#EXT-X-I-FRAMES-ONLY",
                                                         "#EXT-X-BYTERANGE",
                                                         "#EXT-X-DISCONTINUITY",
                                                         "#EXT-X-KEY",
                                                         "#EXT-X-MAP",
                                                         "#EXT-X-PROGRAM-DATE-TIME",
                                                         "#EXT-X-GAP"};

// Compares whole names, so #EXT-X-DISCONTINUITY does not match #EXT-X-DISCONTINUITY-SEQUENCE.
bool IsOneOf(std::string_view name, const auto& names) {
  for (const std::string_view candidate : names)
    if (name == candidate) return true;
  return false;
}

PlaylistError Error(std::string detail) { return PlaylistError{std::move(detail)}; }

}  // namespace

ParsedPlaylist ParsePlaylist(std::string_view text, std::string_view base_url) {
  if (text.size() > kMaxPlaylistBytes)
    return Error("the playlist is over " + std::to_string(kMaxPlaylistBytes) + " bytes");
  if (base_url.size() > kMaxUriBytes)
    return Error("the playlist's URL is over " + std::to_string(kMaxUriBytes) + " bytes");
  if (!web::IsWebUrl(base_url) || web::HasControlBytes(base_url))
    return Error("the playlist's URL is not an http or https URL");

  // The mark has to go before the first line is examined, or the comparison with #EXTM3U would
  // fail.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const size_t first_end = text.find('\n');
  std::string_view first = text.substr(0, first_end);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  first = TrimBlanks(first);
  // Some servers put attributes after the tag; they are ignored.
  if (first.substr(0, 7) != "#EXTM3U" || (first.size() > 7 && !IsSpaceOrTab(first[7])))
    return Error("line 1: not an HLS playlist (no #EXTM3U)");
  // The body starts after the first line, so both passes below number it from 2 and errors give
  // the line as it stands in the full text.
  const std::string_view body =
      first_end == std::string_view::npos ? std::string_view() : text.substr(first_end + 1);

  // What kind of playlist it is, from the tags it has.
  PlaylistLine master_line, media_line;
  {
    PlaylistLines lines(body, 2);
    PlaylistLine line;
    // Line number 0 means not found yet, which no body line can have. The scan stops once both
    // kinds are seen, as the answer is then fixed.
    while ((master_line.number == 0 || media_line.number == 0) && lines.Next(line)) {
      if (!line.is_tag) continue;
      if (master_line.number == 0 && IsOneOf(line.name, kMasterTags)) master_line = line;
      if (media_line.number == 0 && IsOneOf(line.name, kMediaTags)) media_line = line;
    }
  }
  if (master_line.number != 0 && media_line.number != 0)
    return Error("line " + std::to_string(std::max(master_line.number, media_line.number)) +
                 ": master playlist tags (" + std::string(master_line.name) + ") and media playlist tags (" +
                 std::string(media_line.name) + ") are mixed");
  if (master_line.number == 0 && media_line.number == 0)
    return Error("neither a master playlist (no #EXT-X-STREAM-INF) nor a media playlist (no #EXTINF)");

  try {
    // A new PlaylistLines is made because the scan above has used up its own.
    if (master_line.number != 0) return detail::ParseMasterLines(PlaylistLines(body, 2), base_url);
    return detail::ParseMediaLines(PlaylistLines(body, 2), base_url);
  } catch (detail::PlaylistFailure& failure) {
    return Error(std::move(failure.detail));
  }
}

}  // namespace sonavire::hls
