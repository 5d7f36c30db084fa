#pragma once
// Telling a playlist from audio, from the first bytes of a response. The engine calls
// this once the headers and the first bytes of the body are in; it gives what it has
// (up to a few KiB), so every rule decides on a prefix of the body, and it may ask again
// with more.
//
// The Content-Type decides when it names a playlist or audio (audio types are audio
// whatever the URL says). When it says nothing useful (text/plain, an XML type,
// application/octet-stream, none at all, or one we do not know), the body's own
// signature decides ("[playlist]", "#EXTM3U", an XML root <playlist> or <asx>), then the
// extension of the URL's path (not for text/html, which is an error page more often than
// not, and not for a body that looks like binary data), then a body made of http(s) URL
// lines is an M3U. An M3U holding HLS tags (#EXT-X-...) is HLS.
//
// Pure functions: any thread, no locks; throw only std::bad_alloc.

#include <string>
#include <string_view>

#include "playlist/kind.h"

namespace sonavire::playlist {

// content_type: the header's value, or empty when there was none. url: the URL the body
// came from. body_prefix: the first bytes of the body, with any byte-order mark.
Kind DetectKind(std::string_view content_type, std::string_view url, std::string_view body_prefix);

// The media type of a Content-Type value: parameters dropped, blanks around removed,
// ASCII letters in lower case ("Audio/X-MpegURL; charset=utf-8" gives "audio/x-mpegurl").
std::string MediaTypeOf(std::string_view content_type);

// The extension of the last segment of the URL's path, in lower case and without its dot;
// query and fragment do not count ("http://h/a.M3U?x=.pls" gives "m3u"). Empty when none.
std::string UrlExtension(std::string_view url);

// Whether text (BodyText of a body) has a line starting with an HLS tag, "#EXT-X-".
bool HasHlsTags(std::string_view text) noexcept;

}  // namespace sonavire::playlist
