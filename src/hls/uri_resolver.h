#pragma once
// Reference resolution (RFC 3986, 5.2): a URI from a playlist made absolute against the
// playlist's own URL. Private to the HLS client; small on purpose.
//
// Pure: any thread, no locks; throws only std::bad_alloc.

#include <optional>
#include <string>
#include <string_view>

namespace sonavire::hls {

// The absolute form of `reference` read against `base`, with dot segments removed
// (RFC 3986, 5.2.2 to 5.2.4). `base` must be absolute (have a scheme).
//
// Text from a server is made safe first: a space or any byte 0x80-0xFF in either input
// becomes %XX; any other control byte (0x00-0x1F, 0x7F) fails the resolution, as does a
// base without a scheme. The scheme is kept as written; comparing it is the caller's.
std::optional<std::string> ResolveUri(std::string_view base, std::string_view reference);

// The scheme of an absolute URI in lower case ("http"), or empty when it has none.
std::string UriScheme(std::string_view uri);

}  // namespace sonavire::hls
