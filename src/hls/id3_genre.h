#pragma once
// The genre of an ID3v2 TCON frame as a listener reads it. Writers put plain text
// ("Jazz"), an ID3v1 genre number ("8"), or version 2.3's references in parentheses with an
// optional refinement after them ("(8)", "(8)Cool Jazz", "(RX)", "((text" for a text that
// starts with "(").
//
// Pure function: any thread, no locks; throws only std::bad_alloc.

#include <string>
#include <string_view>

namespace sonavire::hls {

// The text itself, or for references alone the name of the first one known: ID3v1's
// genres 0 to 125 by number, "Remix" for RX, "Cover" for CR. A refinement after the
// references wins over them. A value none of these rules reads is kept as it came, so a
// genre is never lost; blanks around the result are dropped.
std::string Id3GenreName(std::string_view tcon);

}  // namespace sonavire::hls
