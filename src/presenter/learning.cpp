/*
 * Takes over a stream's captions and announced figures into its preset and tells whether a stored
 * value changed. A snapshot taken before the first write is compared with the state after the
 * last.
 */
#include "presenter/learning.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "presets/text_rules.h"

namespace sonavire {
namespace {

// The tuple holds copies, so later writes to the preset leave the snapshot alone.
auto StoredValues(const TRadioPreset& preset) {
  return std::make_tuple(preset.Name, preset.Genre, preset.BitRate, preset.Metaint);
}

}  // namespace

bool LearnFromStream(TRadioPreset& preset, std::string_view station_caption, std::string_view genre_caption,
                     const TKeys& stream_keys) {
  const auto before = StoredValues(preset);

  if (!preset.NameGiven() && preset.DisplayName() != station_caption)
    preset.Name = std::string(station_caption);
  if (preset.Genre != genre_caption) preset.Genre = std::string(genre_caption);

  const std::string announced_bit_rate = FindKey("icy-br", stream_keys).Value;
  // BitRateText is compared with the unit attached, while the setter gets the announced text
  // without it.
  if (preset.BitRateText() != announced_bit_rate + " kbps") preset.SetBitRateText(announced_bit_rate);

  const int32_t announced_metaint = ParseInt32Or(FindKey("icy-metaint", stream_keys).Value, 0);
  if (preset.Metaint != announced_metaint) preset.Metaint = announced_metaint;

  return StoredValues(preset) != before;
}

}  // namespace sonavire
