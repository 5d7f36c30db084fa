#pragma once
// The title in text written the way ICY metadata is: "StreamTitle='Artist - Title';",
// which some stations also put into ID3 frames.
//
// Pure: any thread, no locks; never throws.

#include <optional>
#include <string_view>

namespace sonavire::hls {

// What follows the first "StreamTitle='" up to the next "';" (or the end of the text,
// without trailing NULs and a closing quote). nullopt when there is no "StreamTitle='".
std::optional<std::string_view> FindStreamTitle(std::string_view text) noexcept;

}  // namespace sonavire::hls
