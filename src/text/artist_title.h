#pragma once
// A stream title read as "Artist - Title", the form internet radio stations send. Byte
// strings (UTF-8 or not: the separator is plain ASCII, so no character is ever cut). Pure
// functions: any thread, no locks; they throw only std::bad_alloc.

#include <string>
#include <string_view>

namespace sonavire {

// The separator between the artist and the title.
inline constexpr std::string_view kArtistTitleSeparator = " - ";

struct ArtistTitle {
  std::string artist;  // empty: the text names no artist
  std::string title;

  bool operator==(const ArtistTitle&) const = default;
};

// Splits text at its first kArtistTitleSeparator. Both parts lose their blanks (bytes 0 to
// 32) at either end; when both are left non-empty they are the artist and the title, and
// the title keeps any later separator ("A - B - C" is "A" and "B - C"). Otherwise there is
// no artist and the title is the whole text without its blanks at either end: a text
// without the separator, or with nothing on one side of the first one (" - Title",
// "Artist - "), is all title. Only the first separator counts, even when it leaves a side
// empty and a later one would not.
ArtistTitle SplitArtistTitle(std::string_view text);

}  // namespace sonavire
