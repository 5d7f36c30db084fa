/*
 * Splits a stream title into artist and title at the first separator, falling back to a title
 * alone when either side is blank.
 */
#include "text/artist_title.h"

namespace sonavire {
namespace {

std::string_view TrimControlsAndSpaces(std::string_view text) noexcept {
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed and be
  // trimmed as blanks, damaging UTF-8 text.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

ArtistTitle SplitArtistTitle(std::string_view text) {
  const size_t at = text.find(kArtistTitleSeparator);
  if (at != std::string_view::npos) {
    const std::string_view artist = TrimControlsAndSpaces(text.substr(0, at));
    const std::string_view title = TrimControlsAndSpaces(text.substr(at + kArtistTitleSeparator.size()));
    // Tested after trimming, so "A -  " has an empty title side and comes back as the title "A -".
    if (!artist.empty() && !title.empty()) return ArtistTitle{std::string(artist), std::string(title)};
  }
  return ArtistTitle{std::string(), std::string(TrimControlsAndSpaces(text))};
}

}  // namespace sonavire
