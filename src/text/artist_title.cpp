/*
 * Divides a stream title into artist and title at the first separator, or keeps it whole as the
 * title.
 */
#include "text/artist_title.h"

#include "base/ascii.h"

namespace sonavire {

ArtistTitle SplitArtistTitle(std::string_view text) {
  const size_t at = text.find(kArtistTitleSeparator);
  if (at != std::string_view::npos) {
    // Trimmed before the emptiness test, so a side of blanks alone counts as empty.
    const std::string_view artist = TrimControlsAndSpaces(text.substr(0, at));
    const std::string_view title = TrimControlsAndSpaces(text.substr(at + kArtistTitleSeparator.size()));
    if (!artist.empty() && !title.empty()) return ArtistTitle{std::string(artist), std::string(title)};
  }
  return ArtistTitle{std::string(), std::string(TrimControlsAndSpaces(text))};
}

}  // namespace sonavire
