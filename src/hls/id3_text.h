#pragma once
// The text of ID3v2 frames: the four encodings, turned into UTF-8 (by base/text_codec.h),
// and the NUL that ends each string of a frame.
//
// Pure functions: any thread, no locks; they throw only std::bad_alloc.

#include <cstdint>
#include <span>
#include <string>

namespace sonavire::hls {

// ID3v2 text encodings, as the byte at the start of a text frame gives them.
enum class Id3Encoding : uint8_t {
  Latin1 = 0,   // ISO-8859-1
  Utf16 = 1,    // UTF-16 with a byte order mark (little-endian when it has none)
  Utf16Be = 2,  // UTF-16 big-endian, without one
  Utf8 = 3,
};

// Takes one string in `encoding` off the front of `bytes`: up to its terminator (one zero
// byte; two at an even offset for UTF-16) or the end, and the terminator with it. The
// string comes back as UTF-8: Latin-1 converted, UTF-16 decoded (a byte order mark
// dropped, a lone surrogate or an odd last byte as U+FFFD), UTF-8 kept as it is.
std::string TakeId3String(std::span<const uint8_t>& bytes, Id3Encoding encoding);

}  // namespace sonavire::hls
