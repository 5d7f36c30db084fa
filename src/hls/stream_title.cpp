/*
 * Cuts the title out as a view into the caller's text, so the result is usable only as long as
 * that text lives.
 */
#include "hls/stream_title.h"

namespace sonavire::hls {

std::optional<std::string_view> FindStreamTitle(std::string_view text) noexcept {
  static constexpr std::string_view kKey = "StreamTitle='";
  const size_t key = text.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  text.remove_prefix(key + kKey.size());
  const size_t end = text.find("';");
  if (end != std::string_view::npos) return text.substr(0, end);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // The NULs went first because padding after the quote would hide it here.
  if (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return text;
}

}  // namespace sonavire::hls
