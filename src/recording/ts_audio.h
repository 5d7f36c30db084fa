#pragma once
// The audio of an MPEG transport stream (HLS segments): the payload of the first PES
// stream of MPEG audio (stream ids 0xC0 to 0xDF, which carry MP3 and AAC in ADTS as HLS
// sends them), taken out as it was, never re-encoded, with where each piece came from, so
// that a frame can be placed by the packet it began in. Timed ID3 and other private
// streams are left out. A pure state machine: feed it the stream piece by piece.
//
// Threads: one at a time. Throws only std::bad_alloc.

#include <cstdint>
#include <span>
#include <vector>

namespace sonavire::recording {

inline constexpr size_t kTsPacketBytes = 188;

// Whether bytes hold MPEG-TS: three packets in a row (sync byte 0x47 188 bytes apart)
// somewhere in them.
bool LooksLikeTransportStream(std::span<const uint8_t> bytes);

class TsAudio {
 public:
  // A piece of the audio and the stream position of the packet that carried it.
  struct Piece {
    uint64_t position = 0;
    std::vector<uint8_t> bytes;
  };

  // Bytes at stream position `position`, following on from those fed before (a jump
  // starts afresh: a packet cut by it is dropped). Returns the audio they completed.
  std::vector<Piece> Feed(std::span<const uint8_t> bytes, uint64_t position);

 private:
  void Packet(const uint8_t* packet, uint64_t position, std::vector<Piece>& out);

  std::vector<uint8_t> partial_;  // a packet begun, not yet whole
  uint64_t partial_at_ = 0;       // its position
  uint64_t next_ = 0;             // position after the bytes fed
  bool started_ = false;
  int audio_pid_ = -1;             // the PES stream taken, once found
  bool in_pes_ = false;            // its PES header has been passed
  std::vector<uint8_t> pes_head_;  // a PES header cut across packets
  int pes_head_pid_ = -1;          // ... of this stream
};

}  // namespace sonavire::recording
