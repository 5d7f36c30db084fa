#pragma once
// A table row for the format parsers: a document, the entries it must give (as
// "url | title") and the details of the entries it must refuse, and the check that runs
// a row through Parse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playlist/parse.h"

namespace sonavire::playlist {

// The URL every test document is fetched from.
inline constexpr const char* kPlaylistUrl = "http://radio.example/lists/station.pls";

struct DocumentCase {
  std::string what;
  std::string body;
  std::vector<std::string> entries;       // "url | title"
  std::vector<std::string> refused = {};  // details
};

inline std::vector<std::string> EntryLines(const Parsed& parsed) {
  std::vector<std::string> lines;
  for (const Entry& entry : parsed.entries) lines.push_back(entry.url + " | " + entry.title);
  return lines;
}

inline std::vector<std::string> RefusalLines(const Parsed& parsed) {
  std::vector<std::string> lines;
  for (const Refused& refused : parsed.refused) lines.push_back(refused.detail);
  return lines;
}

inline void ExpectDocuments(Kind kind, const std::vector<DocumentCase>& cases) {
  for (const DocumentCase& c : cases) {
    const Parsed parsed = Parse(kind, c.body, kPlaylistUrl);
    EXPECT_EQ(EntryLines(parsed), c.entries) << c.what;
    EXPECT_EQ(RefusalLines(parsed), c.refused) << c.what;
  }
}

// The refusal of an entry for its scheme.
inline std::string SchemeRefusal(const std::string& entry, const std::string& scheme) {
  return "The playlist's entry " + entry + " uses " + scheme +
         ":, which Sonavire does not play (only http and https).";
}

// text as UTF-16 little-endian with its byte-order mark (text is ASCII or UTF-8 of
// characters below U+10000 written as such by the caller's \u escapes in a u16string).
inline std::string Utf16Le(std::u16string_view units) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

}  // namespace sonavire::playlist
