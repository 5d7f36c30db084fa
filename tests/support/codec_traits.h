#pragma once
// What the station needs to know about each codec it can serve.

#include <string_view>
#include <vector>

#include "test_station.h"

namespace sonavire::test {

struct CodecTraits {
  Codec codec;
  std::string_view name;                   // as --codec takes it
  std::string_view content_type;           // what the station announces
  std::vector<const char*> encoder_names;  // FFmpeg encoders, in order of preference
  const char* muxer;                       // libavformat muxer, or nullptr for raw packets
  bool lossless;
};

// Never fails: every Codec has traits.
const CodecTraits& TraitsOf(Codec codec);

}  // namespace sonavire::test
