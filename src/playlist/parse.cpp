/*
 * Sends a body through decoding and then the parser of its kind, with one collector gathering
 * entries and notes on the way. Each path ends by moving the result out of that collector, so a
 * refused body gives the same type of result as a parsed one.
 */
#include "playlist/parse.h"

#include <string>

#include "playlist/asx_parser.h"
#include "playlist/body_text.h"
#include "playlist/m3u_parser.h"
#include "playlist/pls_parser.h"
#include "playlist/xspf_parser.h"

namespace sonavire::playlist {

Parsed Parse(Kind kind, std::string_view body, std::string_view base_url) {
  EntryCollector out(base_url);
  // Checked on the raw bytes, before decoding makes a copy.
  if (body.size() > kMaxPlaylistBytes) {
    out.Note("The playlist is larger than 1 MiB.");
    return std::move(out).Take();
  }
  const std::string text = BodyText(body);
  switch (kind) {
    case Kind::Pls:
      ParsePls(text, out);
      break;
    case Kind::M3u:
      ParseM3u(text, out);
      break;
    case Kind::Xspf:
      ParseXspf(text, out);
      break;
    case Kind::Asx:
      ParseAsx(text, out);
      break;
    case Kind::Hls:
      out.Note("An HLS playlist lists the parts of one stream, not stations.");
      break;
    case Kind::None:
      out.Note("The document is not a playlist.");
      break;
  }
  return std::move(out).Take();
}

}  // namespace sonavire::playlist
