#pragma once
// A playlist body as text. Playlists come as UTF-8 (often with a byte-order mark), as
// bytes in some older single-byte encoding, or, from some desktop tools, as UTF-16 with a
// byte-order mark. The parsers read UTF-8 or plain bytes; this turns the rest into UTF-8.
// Pure functions: any thread; those returning std::string throw only std::bad_alloc.

#include <string>
#include <string_view>

#include "base/text_codec.h"  // AppendUtf8, with which the parsers write what they decode

namespace sonavire::playlist {

// The body without its byte-order mark: after a UTF-8 mark, the bytes that follow; after
// a UTF-16 mark (FF FE little-endian, FE FF big-endian), the rest converted to UTF-8
// (unpaired surrogates become U+FFFD; an odd last byte, as a body cut short leaves, is
// dropped). Without a mark, the bytes as they are.
std::string BodyText(std::string_view body);

}  // namespace sonavire::playlist
