/*
 * Picks one stream from a parsed master playlist. ChooseVariant goes through the variants and
 * renditions in up to three passes, each tried only when the one before found nothing. The passes
 * keep pointers into the master, and the result copies what it needs from them.
 */
#include "hls/variant_choice.h"

#include <array>
#include <tuple>

#include "base/ascii.h"

namespace sonavire::hls {
namespace {

bool IsAudioCodec(std::string_view codec) {
  static constexpr std::array<std::string_view, 5> kWhole = {"mp3", "ac-3", "ec-3", "opus", "flac"};
  // Something must follow the prefix: "mp4a.40.2" counts as audio, a bare "mp4a." does not.
  if (codec.size() > 5 && AsciiSameText(codec.substr(0, 5), "mp4a.")) return true;
  for (const std::string_view name : kWhole)
    if (AsciiSameText(codec, name)) return true;
  return false;
}

bool IsAudioOnly(const Variant& variant) {
  // A CODECS value that is not blank decides alone, even when RESOLUTION is present; a blank one
  // is treated as absent.
  if (variant.codecs && !IsBlank(*variant.codecs)) return HasOnlyAudioCodecs(*variant.codecs);
  return !variant.resolution && variant.video_group.empty();
}

std::string StationName(const MasterPlaylist& master, const Variant* chosen) {
  for (const SessionData& data : master.session_data)
    if (data.data_id == "com.apple.hls.title" && !data.value.empty()) return data.value;
  return chosen ? chosen->name : std::string();
}

VariantChoice FromVariant(const MasterPlaylist& master, const Variant& variant, bool audio_only) {
  return VariantChoice{variant.uri, variant.bandwidth, audio_only, StationName(master, &variant)};
}

// The rendition to take when no variant is audio-only, or nullptr.
const Rendition* BestAudioRendition(const MasterPlaylist& master) {
  const Rendition* best = nullptr;
  std::tuple<uint64_t, bool, bool> best_rank;
  for (const Rendition& rendition : master.renditions) {
    if (rendition.type != MediaType::Audio || rendition.uri.empty()) continue;
    uint64_t group_bandwidth = 0;
    for (const Variant& variant : master.variants)
      if (variant.audio_group == rendition.group_id && variant.bandwidth > group_bandwidth)
        group_bandwidth = variant.bandwidth;
    // Tuples compare from left to right, so bandwidth outweighs the flags: a plain rendition at
    // 128000 beats a default one at 64000. A group that no variant uses ranks at 0 but can still
    // win.
    const std::tuple<uint64_t, bool, bool> rank{group_bandwidth, rendition.is_default, rendition.autoselect};
    // The test of best lets in a first rendition ranked {0, false, false}, which is not greater
    // than the initial best_rank. The strict comparison keeps the earlier of equals.
    if (!best || rank > best_rank) {
      best = &rendition;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace

bool HasOnlyAudioCodecs(std::string_view codecs) {
  // Stays false for an empty list or one of commas alone, so naming no codec does not count as
  // audio. "mp4a.40.2,avc1.4d401e" fails at its second name.
  bool any = false;
  while (true) {
    const size_t comma = codecs.find(',');
    const std::string_view codec = TrimBlanks(codecs.substr(0, comma));
    if (!codec.empty()) {
      if (!IsAudioCodec(codec)) return false;
      any = true;
    }
    if (comma == std::string_view::npos) return any;
    codecs.remove_prefix(comma + 1);
  }
}

std::optional<VariantChoice> ChooseVariant(const MasterPlaylist& master) {
  const Variant* best_audio = nullptr;
  for (const Variant& variant : master.variants)
    if (IsAudioOnly(variant) && (!best_audio || variant.bandwidth > best_audio->bandwidth))
      best_audio = &variant;
  if (best_audio) return FromVariant(master, *best_audio, true);

  if (const Rendition* rendition = BestAudioRendition(master))
    return VariantChoice{rendition->uri, 0, true, StationName(master, nullptr)};

  // Reached only when no variant passed IsAudioOnly, hence the false below. The result is nullopt
  // only if there are no variants at all.
  const Variant* lowest = nullptr;
  for (const Variant& variant : master.variants)
    if (!lowest || variant.bandwidth < lowest->bandwidth) lowest = &variant;
  if (lowest) return FromVariant(master, *lowest, false);
  return std::nullopt;
}

}  // namespace sonavire::hls
