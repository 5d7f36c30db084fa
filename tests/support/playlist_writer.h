#pragma once
// Writes the playlist files stations publish (PLS, M3U, extended M3U, XSPF, ASX) from a
// list of entries, so a test can serve one in a line. Written from the formats as
// stations use them, independently of the player's parsers. URLs and titles are written
// as given (relative URLs, other schemes and odd bytes included); XML formats escape
// & < > " and '. Pure functions: any thread; they throw only std::bad_alloc.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "document_server.h"

namespace sonavire::test {

enum class PlaylistKind { Pls, M3u, ExtendedM3u, Xspf, Asx };

inline constexpr std::array kAllPlaylistKinds = {
    PlaylistKind::Pls, PlaylistKind::M3u, PlaylistKind::ExtendedM3u, PlaylistKind::Xspf, PlaylistKind::Asx};

struct PlaylistEntry {
  std::string url;
  std::string title;  // empty: none written (plain M3U never writes one)
};

struct PlaylistStyle {
  std::string_view line_end = "\n";  // "\r\n", "\r", ...
  bool byte_order_mark = false;      // a UTF-8 BOM first
};

std::string WritePlaylist(PlaylistKind kind, const std::vector<PlaylistEntry>& entries,
                          const PlaylistStyle& style = {});

// "audio/x-scpls", "audio/x-mpegurl" (both M3U kinds), "application/xspf+xml",
// "video/x-ms-asf".
std::string_view PlaylistContentType(PlaylistKind kind);
// ".pls", ".m3u", ".m3u", ".xspf", ".asx".
std::string_view PlaylistExtension(PlaylistKind kind);
// "pls", "m3u", "extm3u", "xspf", "asx".
std::string_view PlaylistKindName(PlaylistKind kind);

// The playlist as a document with its usual Content-Type.
Document PlaylistDocument(PlaylistKind kind, const std::vector<PlaylistEntry>& entries,
                          const PlaylistStyle& style = {});

}  // namespace sonavire::test
