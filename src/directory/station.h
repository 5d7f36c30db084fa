#pragma once
// One station of the community directory, as this program keeps it from an answer, and
// the rules its fields are held to. Pure code: any thread, no locks; functions returning
// a std::string throw only std::bad_alloc, the rest never throw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sonavire::directory {

// The longest field kept, in bytes: a longer text is cut at a character's start.
inline constexpr size_t kMaxUrlBytes = 2048;
inline constexpr size_t kMaxTextBytes = 512;  // name, country, language, codec
inline constexpr size_t kMaxTagsBytes = 1024;
inline constexpr size_t kMaxUuidBytes = 64;

struct DirectoryStation {
  std::string uuid;          // "stationuuid": IsStationUuid, or empty
  std::string name;          // CleanText
  std::string url;           // CleanUrl: http(s), or empty
  std::string url_resolved;  // CleanUrl: http(s), or empty
  std::string tags;          // CleanText: the directory's comma-separated tags
  std::string country;       // CleanText
  std::string countrycode;   // CleanText
  std::string language;      // CleanText
  std::string codec;         // CleanText
  int32_t bitrate = 0;       // kbps; 0 when unknown
  int32_t votes = 0;

  // The address to play: url_resolved, else url.
  const std::string& PlayUrl() const noexcept { return url_resolved.empty() ? url : url_resolved; }
  bool operator==(const DirectoryStation&) const = default;
};

// A station id as the directory gives them: 1 to kMaxUuidBytes hex digits and '-'. Only
// such an id is ever put in a request's path or in the preset file.
bool IsStationUuid(std::string_view text) noexcept;

// text with every control byte (0x00 to 0x1F, 0x7F) made a space, spaces trimmed at both
// ends, then cut to at most limit bytes without splitting a UTF-8 sequence, and a space
// the cut left at the end trimmed too.
std::string CleanText(std::string_view text, size_t limit);

// text without the spaces at its ends when that is an http or https URL (any letter
// case) with something after "://", of at most kMaxUrlBytes and without control bytes,
// spaces, '<' or '>' (markup, never part of an address), and without the blanks that look
// like a space or a line break elsewhere in Unicode (U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000); otherwise empty.
std::string CleanUrl(std::string_view text);

// The preset's genre for the directory's tags: "jazz,smooth jazz" becomes
// "jazz, smooth jazz" (empty tags left out), at most kMaxTextBytes.
std::string GenreOfTags(std::string_view tags);

}  // namespace sonavire::directory
