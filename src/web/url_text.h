#pragma once
// Text from a server made fit to stand in a URL we hand to the network library: control
// bytes are refused (they could end a request line or a header), and the bytes a URL may
// not hold are percent-escaped.
//
// Pure functions: any thread, no locks. Those returning std::string (or an optional one)
// throw only std::bad_alloc; the rest never throw.

#include <optional>
#include <string>
#include <string_view>

namespace sonavire::web {

// Bytes 0x00 to 0x1F and 0x7F.
constexpr bool IsControlByte(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// True when text holds a control byte.
bool HasControlBytes(std::string_view text) noexcept;

// text with the bytes a URL may not hold percent-escaped (upper-case digits): space
// " < > \ ^ ` { | }, bytes from 0x80, and a % that starts no escape; also: more bytes to
// escape here (e.g. "@" in user information). Escapes already there are kept, so
// escaping twice is escaping once. The URL's delimiters (: / ? # [ ] @) and control
// bytes are kept: refuse those first.
std::string EscapeUrlText(std::string_view text, std::string_view also = {});

// reference resolved against base (ResolveReference), then EscapeUrlText applied to the
// whole result, host included: printable ASCII. nullopt when base or reference holds a
// control byte, or when the reference is relative and base has no scheme. The scheme is
// kept as written; whether it is one we fetch is the caller's (IsWebUrl).
std::optional<std::string> ResolveEscaped(std::string_view base, std::string_view reference);

}  // namespace sonavire::web
