#include "directory/station.h"

#include <algorithm>

#include "base/ascii.h"

namespace sonavire::directory {
namespace {

bool IsControl(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// text cut to at most limit bytes, at the start of a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t limit) noexcept {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string_view TrimSpaces(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether url holds a byte or a character an address to play may not: a control byte,
// a space, markup's '<' and '>', or (in UTF-8) a blank of Unicode's that shows as a space
// or breaks the line.
bool HoldsRefusedCharacter(std::string_view url) noexcept {
  for (size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (IsControl(url[i]) || byte == ' ' || byte == '<' || byte == '>') return true;
    const auto next = [&](size_t n) -> unsigned {
      return i + n < url.size() ? static_cast<unsigned char>(url[i + n]) : 0u;
    };
    if (byte == 0xC2 && next(1) == 0xA0) return true;                     // U+00A0
    if (byte == 0xE1 && next(1) == 0x9A && next(2) == 0x80) return true;  // U+1680
    if (byte == 0xE3 && next(1) == 0x80 && next(2) == 0x80) return true;  // U+3000
    if (byte == 0xE2 && next(1) == 0x81 && next(2) == 0x9F) return true;  // U+205F
    if (byte == 0xE2 && next(1) == 0x80) {
      // U+2000 to U+200A, U+2028, U+2029, U+202F
      const unsigned third = next(2);
      if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) return true;
    }
  }
  return false;
}

}  // namespace

bool IsStationUuid(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxUuidBytes) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

std::string CleanText(std::string_view text, size_t limit) {
  std::string spaced(text);
  std::replace_if(spaced.begin(), spaced.end(), IsControl, ' ');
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
