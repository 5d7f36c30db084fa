#include "recording/ts_audio.h"

#include <algorithm>

namespace sonavire::recording {
namespace {

constexpr uint8_t kSync = 0x47;

bool SyncAt(std::span<const uint8_t> bytes, size_t at) {
  return at + 2 * kTsPacketBytes < bytes.size() && bytes[at] == kSync &&
         bytes[at + kTsPacketBytes] == kSync && bytes[at + 2 * kTsPacketBytes] == kSync;
}

// The size of a PES header at the start of bytes (stream id 0xC0..0xDF: the optional
// header follows), 0 when bytes do not hold all of it yet, SIZE_MAX when not a PES
// header of an audio stream.
size_t PesHeaderSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < 9) {
    // What there is must agree with a start code.
    static constexpr uint8_t kStart[] = {0, 0, 1};
    for (size_t i = 0; i < std::min<size_t>(3, bytes.size()); ++i)
      if (bytes[i] != kStart[i]) return SIZE_MAX;
    return 0;
  }
  if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] < 0xC0 || bytes[3] > 0xDF) return SIZE_MAX;
  if ((bytes[6] & 0xC0) != 0x80) return SIZE_MAX;
  return 9 + size_t{bytes[8]};
}

}  // namespace

bool LooksLikeTransportStream(std::span<const uint8_t> bytes) {
  for (size_t at = 0; at + 2 * kTsPacketBytes < bytes.size(); ++at)
    if (SyncAt(bytes, at)) return true;
  return false;
}

std::vector<TsAudio::Piece> TsAudio::Feed(std::span<const uint8_t> bytes, uint64_t position) {
  std::vector<Piece> out;
  if (started_ && position != next_) {
    partial_.clear();  // a jump: what was begun is lost
    in_pes_ = false;
    pes_head_.clear();
  }
  started_ = true;
  next_ = position + bytes.size();
  while (!bytes.empty()) {
    if (partial_.empty()) {
      // Looking for a packet's start: the sync byte.
      if (bytes[0] != kSync) {
        bytes = bytes.subspan(1);
        ++position;
        continue;
      }
      partial_at_ = position;
    }
    const size_t taken = std::min(bytes.size(), kTsPacketBytes - partial_.size());
    partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    position += taken;
    if (partial_.size() == kTsPacketBytes) {
      Packet(partial_.data(), partial_at_, out);
      partial_.clear();
    }
  }
  return out;
}

void TsAudio::Packet(const uint8_t* packet, uint64_t position, std::vector<Piece>& out) {
  const bool error = (packet[1] & 0x80) != 0;
  const bool unit_start = (packet[1] & 0x40) != 0;
  const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
  const int control = (packet[3] >> 4) & 3;
  if (error || pid == 0x1FFF || (control & 1) == 0) return;
  size_t at = 4;
  if (control == 3) {
    at += 1 + size_t{packet[4]};
    if (at >= kTsPacketBytes) return;
  }
  std::span<const uint8_t> payload(packet + at, kTsPacketBytes - at);
  if (audio_pid_ >= 0 && pid != audio_pid_) return;
  if (unit_start) {
    in_pes_ = false;
    pes_head_.assign(payload.begin(), payload.end());
    pes_head_pid_ = pid;
  } else if (!in_pes_) {
    // The middle of a PES whose start was not seen, or of another stream's.
    if (pes_head_.empty() || pid != pes_head_pid_) return;
    pes_head_.insert(pes_head_.end(), payload.begin(), payload.end());
  }
  if (!in_pes_) {
    const size_t header = PesHeaderSize(pes_head_);
    if (header == SIZE_MAX) {
      pes_head_.clear();
      return;
    }
    if (header == 0 || header > pes_head_.size()) return;  // more to come
    audio_pid_ = pid;
    in_pes_ = true;
    pes_head_.erase(pes_head_.begin(), pes_head_.begin() + static_cast<ptrdiff_t>(header));
    if (!pes_head_.empty()) out.push_back(Piece{position, std::move(pes_head_)});
    pes_head_.clear();
    return;
  }
  out.push_back(Piece{position, {payload.begin(), payload.end()}});
}

}  // namespace sonavire::recording
