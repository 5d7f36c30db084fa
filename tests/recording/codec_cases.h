#pragma once
// The codecs the recording tests run through: the test station's codec, the container a
// song of it is cut in, and the file name extension it gets.

#include <array>

#include "recording/frame_scan.h"
#include "test_station.h"

namespace sonavire::recording::testing {

struct CodecCase {
  test::Codec codec;
  Container container;
  const char* extension;
};

inline constexpr std::array<CodecCase, 4> kCodecs = {{
    {test::Codec::Mp3, Container::Mpeg, "mp3"},
    {test::Codec::AacAdts, Container::Adts, "aac"},
    {test::Codec::OggVorbis, Container::Ogg, "ogg"},
    {test::Codec::OggOpus, Container::Ogg, "opus"},
}};

}  // namespace sonavire::recording::testing
