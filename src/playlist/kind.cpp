/*
 * Maps each kind to a string literal, so the returned view stays valid for as long as the program
 * runs.
 */
#include "playlist/kind.h"

namespace sonavire::playlist {

std::string_view KindName(Kind kind) noexcept {
  switch (kind) {
    case Kind::None:
      return "none";
    case Kind::Pls:
      return "PLS";
    case Kind::M3u:
      return "M3U";
    case Kind::Xspf:
      return "XSPF";
    case Kind::Asx:
      return "ASX";
    case Kind::Hls:
      return "HLS";
  }
  return "none";
}

}  // namespace sonavire::playlist
