#pragma once
// Decodes encoded audio held in memory, for checks on what the station (or a player) sent.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonavire::test {

struct DecodedAudio {
  std::vector<float> samples;  // interleaved, at the stream's own rate and channel count
  int channels = 0;
  int sample_rate = 0;
  int decode_errors = 0;    // packets the decoder rejected
  std::string format_name;  // what FFmpeg's probe recognised ("mp3", "ogg", ...)

  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  double seconds() const { return sample_rate > 0 ? static_cast<double>(frames()) / sample_rate : 0; }
};

// Probes the format (no hint), decodes the first audio stream to the end of the bytes (a
// cut-off last frame is fine) and converts to interleaved float. Throws std::runtime_error
// when FFmpeg finds no decodable audio. Any thread.
DecodedAudio DecodeAudio(std::span<const uint8_t> encoded);
DecodedAudio DecodeAudio(std::string_view encoded);

}  // namespace sonavire::test
