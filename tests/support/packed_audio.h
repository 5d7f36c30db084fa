#pragma once
// Packed audio, the HLS segment format for plain AAC and MP3: the codec's own frames one
// after another (AAC with a 7-byte ADTS header each), an ID3 tag in front. Pure functions:
// any thread; only std::bad_alloc and std::invalid_argument (below) are thrown.

#include <cstdint>
#include <span>
#include <string>

#include "tone_loop.h"

namespace sonavire::test {

// The ADTS header (MPEG-4, no CRC) for one raw AAC frame of `payload_bytes`, its profile,
// sampling frequency index and channel configuration taken from the AudioSpecificConfig.
// Throws std::invalid_argument when the config is shorter than 2 bytes or the frame would
// not fit ADTS's 13-bit length.
std::string AdtsHeader(std::span<const uint8_t> audio_specific_config, size_t payload_bytes);

// The segment's audio as packed audio, without the ID3 tag: ADTS frames for AAC (made with
// `audio_specific_config`), the frames as they are for MP3.
std::string PackedAudio(const LoopSegment& segment, Codec codec,
                        std::span<const uint8_t> audio_specific_config);

}  // namespace sonavire::test
