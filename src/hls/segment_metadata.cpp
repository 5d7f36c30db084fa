/*
 * Digs ID3 tags out of two kinds of segment. For MPEG-TS, Read walks the packets: the PAT gives
 * the PIDs of the PMTs, a PMT gives the metadata PIDs, and payloads on those are gathered per PID
 * until FinishPes cuts the tag out through TagOfPes. PIDs and half-gathered packets stay in the
 * reader between calls, so segments must be fed to one reader in stream order. For fragmented MP4,
 * Id3InEmsg keeps no state and steps from box to box in a single pass.
 */
#include "hls/segment_metadata.h"

#include <algorithm>
#include <string_view>

namespace sonavire::hls {
namespace {

constexpr size_t kTsPacket = 188;
constexpr uint8_t kTsSync = 0x47;
constexpr uint8_t kMetadataStreamType = 0x15;
// The most a PES packet carries besides its tag: the fixed header, the largest optional
// header and a metadata access unit cell header.
constexpr size_t kMaxPesOverhead = 9 + 255 + 5;

// Reads a big-endian number of up to 4 bytes: 0x01 0x2C gives 300. It checks no bounds, so the
// caller must know that at + count lies within the span.
uint32_t Big(std::span<const uint8_t> bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// Ten bytes is the size of an ID3v2 header. The size the tag declares for itself is not compared
// with the bytes present.
bool StartsWithId3(std::span<const uint8_t> bytes) {
  return bytes.size() >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
}

// The ID3 tag a PES packet carries: its payload, or, with a metadata access unit cell
// header in front (ISO/IEC 13818-1 2.12.4), what follows those five bytes. Nothing for a
// PES cut short of the length it declares: its tag would be a piece of one.
std::span<const uint8_t> TagOfPes(std::span<const uint8_t> pes) {
  if (pes.size() < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return {};
  // The declared length counts from byte 6; 0 means it is not stated, and then everything gathered
  // belongs to the packet. Byte 8 is the size of the optional header. With a length of 108 and
  // pes[8] = 5, the end is 114 and the start 14, which leaves a payload of 100 bytes.
  const size_t length = Big(pes, 4, 2);
  if (length != 0 && pes.size() < 6 + length) return {};
  const size_t end = length == 0 ? pes.size() : 6 + length;
  const size_t start = 9 + pes[8];
  if (start >= end) return {};
  std::span<const uint8_t> payload = pes.subspan(start, end - start);
  if (StartsWithId3(payload)) return payload;
  if (payload.size() > 5 && StartsWithId3(payload.subspan(5))) return payload.subspan(5);
  return {};
}

}  // namespace

void TsId3Reader::OnPat(std::span<const uint8_t> section) {
  if (section.size() < 12 || section[0] != 0x00) return;
  // The section length counts from byte 3 on. Capping it at the bytes present keeps the reads
  // below inside the span.
  const size_t end = std::min(section.size(), 3 + static_cast<size_t>(Big(section, 1, 2) & 0x0FFF));
  if (end < 12) return;
  std::set<uint16_t> pids;
  // The last 4 bytes are the CRC, not an entry; end is at least 12 here, so end - 4 cannot wrap.
  // With end = 16 there is one entry, at 8.
  for (size_t at = 8; at + 4 <= end - 4; at += 4) {
    const uint32_t program = Big(section, at, 2);
    // Program 0 points to the network information table, not to a PMT.
    if (program != 0) pids.insert(static_cast<uint16_t>(Big(section, at + 2, 2) & 0x1FFF));
  }
  pmt_pids_ = std::move(pids);
}

void TsId3Reader::OnPmt(std::span<const uint8_t> section) {
  if (section.size() < 16 || section[0] != 0x02) return;
  const size_t end = std::min(section.size(), 3 + static_cast<size_t>(Big(section, 1, 2) & 0x0FFF));
  if (end < 16) return;
  std::set<uint16_t> pids;
  // Skips the program descriptors, whose length is in bytes 10 and 11. Each stream entry is then 5
  // bytes plus its own descriptors, so the step varies.
  size_t at = 12 + (Big(section, 10, 2) & 0x0FFF);
  while (at + 5 <= end - 4) {
    const uint8_t type = section[at];
    const uint16_t pid = static_cast<uint16_t>(Big(section, at + 1, 2) & 0x1FFF);
    if (type == kMetadataStreamType) pids.insert(pid);
    at += 5 + (Big(section, at + 3, 2) & 0x0FFF);
  }
  metadata_pids_ = std::move(pids);
  // A PES open on a PID that no longer carries metadata would never be completed.
  std::erase_if(gathering_, [&](const Gathering& g) { return !metadata_pids_.count(g.pid); });
}

// Closes the PES open on this PID, if there is one, and drops its entry whether or not it gave a
// tag. Erasing invalidates iterators into gathering_ that the caller holds.
void TsId3Reader::FinishPes(uint16_t pid, std::vector<Id3Tag>& tags) {
  const auto found =
      std::find_if(gathering_.begin(), gathering_.end(), [&](const Gathering& g) { return g.pid == pid; });
  if (found == gathering_.end()) return;
  const std::span<const uint8_t> tag = TagOfPes(found->bytes);
  if (!tag.empty() && tag.size() <= kMaxTimedTagBytes) tags.emplace_back(tag.begin(), tag.end());
  gathering_.erase(found);
}

std::vector<Id3Tag> TsId3Reader::Read(std::span<const uint8_t> segment) {
  std::vector<Id3Tag> tags;
  for (size_t offset = 0; offset + kTsPacket <= segment.size(); offset += kTsPacket) {
    const std::span<const uint8_t> packet = segment.subspan(offset, kTsPacket);
    if (packet[0] != kTsSync) break;  // not (or no longer) MPEG-TS
    const bool unit_start = (packet[1] & 0x40) != 0;
    const uint16_t pid = static_cast<uint16_t>(Big(packet, 1, 2) & 0x1FFF);
    const uint8_t control = (packet[3] >> 4) & 0x3;
    if ((control & 0x1) == 0) continue;  // no payload
    size_t start = 4;
    // The adaptation field is a length byte plus that many bytes. With packet[4] = 7 the payload
    // starts at 12 and has 176 bytes.
    if (control & 0x2) start += 1 + packet[4];
    if (start >= kTsPacket) continue;
    std::span<const uint8_t> payload = packet.subspan(start);

    if (pid == 0 || pmt_pids_.count(pid)) {
      // The first payload byte tells how many bytes of an earlier section come before the new one;
      // they are skipped. Only a section that starts in this packet is read.
      if (!unit_start || payload.empty() || 1u + payload[0] >= payload.size()) continue;
      const std::span<const uint8_t> section = payload.subspan(1 + payload[0]);
      if (pid == 0)
        OnPat(section);
      else
        OnPmt(section);
      continue;
    }
    if (!metadata_pids_.count(pid)) continue;
    if (unit_start) {
      // A new unit ends the previous one, the only way a PES without a stated length gets
      // finished. Closing it before the push also keeps one entry per PID, which the searches by
      // PID rely on.
      FinishPes(pid, tags);
      gathering_.push_back({pid, {}});
    }
    const auto found =
        std::find_if(gathering_.begin(), gathering_.end(), [&](const Gathering& g) { return g.pid == pid; });
    if (found == gathering_.end()) continue;  // joined in the middle of a packet
    if (found->bytes.size() + payload.size() > kMaxTimedTagBytes + kMaxPesOverhead) {
      // With the entry gone, the rest of this PES finds nothing to join and is dropped until the
      // next unit start.
      gathering_.erase(found);  // too large to be a title
      continue;
    }
    found->bytes.insert(found->bytes.end(), payload.begin(), payload.end());
    // A PES whose length is known is complete as soon as it is all there.
    if (found->bytes.size() >= 6) {
      const size_t length = Big(found->bytes, 4, 2);
      // FinishPes erases the entry that found points to, so found must not be used after this
      // call.
      if (length != 0 && found->bytes.size() >= 6 + length) FinishPes(pid, tags);
    }
  }
  return tags;
}

std::vector<Id3Tag> Id3InEmsg(std::span<const uint8_t> segment) {
  constexpr std::string_view kSchemes[] = {"https://aomedia.org/emsg/ID3",
                                           "https://developer.apple.com/streaming/emsg-id3"};
  std::vector<Id3Tag> tags;
  size_t at = 0;
  while (at + 8 <= segment.size()) {
    uint64_t size = Big(segment, at, 4);
    const std::string_view type(reinterpret_cast<const char*>(segment.data()) + at + 4, 4);
    size_t header = 8;
    // A size of 1 means the real size follows as 64 bits, making the header 16 bytes; 0 means the
    // box runs to the end of the segment.
    if (size == 1) {
      if (at + 16 > segment.size()) break;
      size = (static_cast<uint64_t>(Big(segment, at + 8, 4)) << 32) | Big(segment, at + 12, 4);
      header = 16;
    } else if (size == 0) {
      size = segment.size() - at;
    }
    // A size below the header could leave the loop standing still, and one past the end would put
    // the reads below outside the segment.
    if (size < header || size > segment.size() - at) break;
    if (type == "emsg" && size >= header + 4) {
      const std::span<const uint8_t> box = segment.subspan(at + header, static_cast<size_t>(size) - header);
      const uint8_t version = box[0];
      size_t cursor = 4;
      // Reads one NUL-terminated string at cursor and moves past its NUL. False when the box ends
      // first, so cursor never passes the end of the box here.
      const auto text = [&](std::string_view& out) {
        if (cursor >= box.size()) return false;
        const auto begin = box.begin() + static_cast<std::ptrdiff_t>(std::min(cursor, box.size()));
        const auto nul = std::find(begin, box.end(), uint8_t{0});
        if (nul == box.end()) return false;
        out = std::string_view(reinterpret_cast<const char*>(&*begin), static_cast<size_t>(nul - begin));
        cursor += out.size() + 1;
        return true;
      };
      std::string_view scheme, value;
      bool read = false;
      if (version == 0) {
        // Version 0 has the two strings first and then four 4-byte fields; version 1 has 20 bytes
        // of fields first. The && chain keeps the reads in that order. Either way cursor is within
        // the box when read is true, as subspan below requires.
        read = text(scheme) && text(value) && (cursor += 16) <= box.size();
      } else if (version == 1) {
        cursor += 20;
        read = cursor <= box.size() && text(scheme) && text(value);
      }
      if (read && std::find(std::begin(kSchemes), std::end(kSchemes), scheme) != std::end(kSchemes)) {
        const std::span<const uint8_t> message = box.subspan(cursor);
        if (StartsWithId3(message) && message.size() <= kMaxTimedTagBytes)
          tags.emplace_back(message.begin(), message.end());
      }
    }
    at += static_cast<size_t>(size);
  }
  return tags;
}

}  // namespace sonavire::hls
