#include "directory/station.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text_codec.h"

namespace sonavire::directory {
namespace {

bool IsControl(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Whether url holds a byte or a character an address to play may not: a control byte,
// a space, markup's '<' and '>', or (in UTF-8) a blank of Unicode's that shows as a space
// or breaks the line.
bool HoldsRefusedCharacter(std::string_view url) noexcept {
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (IsControl(c) || c == ' ' || c == '<' || c == '>' || UnicodeBlankLength(url, i) != 0) return true;
  }
  return false;
}

}  // namespace

// Checks length and alphabet, not the grouping of the digits. The alphabet is what lets ids stand
// unencoded in paths and form bodies.
bool IsStationUuid(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxUuidBytes) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

std::string CleanText(std::string_view text, size_t limit) {
  std::string spaced(text);
  std::replace_if(spaced.begin(), spaced.end(), IsControl, ' ');
  // Trimmed before the cut so that leading blanks do not use up the limit, and again after it
  // because the cut may end on a space.
  return std::string(TrimSpaces(CutAtCharacter(TrimSpaces(spaced), limit)));
}

std::string CleanUrl(std::string_view text) {
  const std::string_view url = TrimSpaces(text);
  if (url.size() > kMaxUrlBytes) return {};
  if (HoldsRefusedCharacter(url)) return {};
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() > scheme.size() && AsciiSameText(url.substr(0, scheme.size()), scheme) &&
        url[scheme.size()] != '/')
      return std::string(url);
  }
  return {};
}

std::string GenreOfTags(std::string_view tags) {
  std::string genre;
  while (!tags.empty()) {
    const size_t comma = tags.find(',');
    const std::string_view tag = TrimSpaces(tags.substr(0, comma));
    // Empty tags are dropped: "rock,, pop" becomes "rock, pop".
    if (!tag.empty()) {
      if (!genre.empty()) genre += ", ";
      genre += tag;
    }
    if (comma == std::string_view::npos) break;
    tags.remove_prefix(comma + 1);
  }
  return std::string(CutAtCharacter(genre, kMaxTextBytes));
}

}  // namespace sonavire::directory
