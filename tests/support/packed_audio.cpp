/*
 * Joins a segment's codec frames into one byte string, putting a fresh ADTS header before each AAC
 * packet and copying the packets of other codecs unchanged.
 */
#include "packed_audio.h"

#include <stdexcept>

namespace sonavire::test {

namespace {

constexpr size_t kAdtsHeaderBytes = 7;
// The largest value a 13-bit length can hold, 8191; it counts the header too, so a payload may
// have at most 8184 bytes.
constexpr size_t kMaxAdtsFrame = (1 << 13) - 1;

}  // namespace

std::string AdtsHeader(std::span<const uint8_t> audio_specific_config, size_t payload_bytes) {
  if (audio_specific_config.size() < 2) throw std::invalid_argument("ADTS: no AudioSpecificConfig");
  const size_t frame_bytes = payload_bytes + kAdtsHeaderBytes;
  if (frame_bytes > kMaxAdtsFrame) throw std::invalid_argument("ADTS: frame too long");
  const unsigned object_type = audio_specific_config[0] >> 3;  // 2: AAC-LC
  // The four index bits straddle two bytes. Config 0x12 0x10 gives object type 2, index 4 and 2
  // channels.
  const unsigned frequency_index =
      ((audio_specific_config[0] & 0x07u) << 1) | (audio_specific_config[1] >> 7);
  const unsigned channels = (audio_specific_config[1] >> 3) & 0x0Fu;
  const unsigned profile = (object_type - 1) & 0x03u;
  std::string header(kAdtsHeaderBytes, '\0');
  header[0] = '\xFF';
  header[1] = '\xF1';  // sync, MPEG-4, layer 0, no CRC
  header[2] = static_cast<char>((profile << 6) | (frequency_index << 2) | (channels >> 2));
  // The frame length is split 2, 8 and 3 bits over bytes 3 to 5: a 400-byte payload makes 407,
  // stored as 0, 50 and 7.
  header[3] = static_cast<char>(((channels & 0x03u) << 6) | ((frame_bytes >> 11) & 0x03u));
  header[4] = static_cast<char>((frame_bytes >> 3) & 0xFFu);
  header[5] = static_cast<char>(((frame_bytes & 0x07u) << 5) | 0x1Fu);  // buffer fullness: VBR
  header[6] = '\xFC';  // the rest of the fullness, one raw data block
  return header;
}

std::string PackedAudio(const LoopSegment& segment, Codec codec,
                        std::span<const uint8_t> audio_specific_config) {
  std::string audio;
  audio.reserve(segment.bytes + segment.packets.size() * kAdtsHeaderBytes);
  for (const std::vector<uint8_t>& packet : segment.packets) {
    if (codec == Codec::AacAdts) audio += AdtsHeader(audio_specific_config, packet.size());
    audio.append(reinterpret_cast<const char*>(packet.data()), packet.size());
  }
  return audio;
}

}  // namespace sonavire::test
