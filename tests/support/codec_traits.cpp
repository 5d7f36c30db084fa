/*
 * Keeps one fixed table with a row for each codec and answers lookups in it by codec or by name,
 * scanning the rows in order. Both directions read the same rows, so a codec and its name cannot
 * drift apart.
 */
#include "codec_traits.h"

#include <array>
#include <stdexcept>

namespace sonavire::test {

namespace {

const std::array<CodecTraits, 5>& AllTraits() {
  // Vorbis and Opus are served under both Ogg types real servers use.
  static const std::array<CodecTraits, 5> traits = {{
      {Codec::Mp3, "mp3", "audio/mpeg", {"libmp3lame"}, nullptr, false},
      {Codec::AacAdts, "aac", "audio/aac", {"aac"}, "adts", false},
      {Codec::OggVorbis, "vorbis", "application/ogg", {"libvorbis"}, "ogg", false},
      {Codec::OggOpus, "opus", "audio/ogg", {"libopus"}, "ogg", false},
      {Codec::Flac, "flac", "audio/flac", {"flac"}, "flac", true},
  }};
  return traits;
}

}  // namespace

const CodecTraits& TraitsOf(Codec codec) {
  for (const CodecTraits& traits : AllTraits()) {
    if (traits.codec == codec) return traits;
  }
  // Reached only when no row matches, so a new Codec enumerator needs its own row in the table.
  throw std::logic_error("codec without traits");
}

std::string_view CodecName(Codec codec) { return TraitsOf(codec).name; }

std::optional<Codec> CodecFromName(std::string_view name) {
  for (const CodecTraits& traits : AllTraits()) {
    if (traits.name == name) return traits.codec;
  }
  return std::nullopt;
}

}  // namespace sonavire::test
