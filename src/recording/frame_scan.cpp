/*
 * Cuts a buffer of MPEG, ADTS or Ogg bytes into frames or pages, and works out from them the
 * container, the file extension and the Ogg header pages. ScanFrames tries a position, jumps over
 * what it recognises and otherwise moves one byte on. The helpers under it answer with a size,
 * with 0 for no match, or with kNeedMore when the bytes end too soon; that last answer stops the
 * walk unless at_end says nothing more will come. DetectContainer and ExtensionOf scan their head
 * with at_end set.
 */
#include "recording/frame_scan.h"

#include <array>
#include <cstring>

namespace sonavire::recording {
namespace {

constexpr size_t kNeedMore = SIZE_MAX;

// MPEG audio bit rates in kbit/s by [table][index 1..14]: MPEG-1 layers I, II, III, then
// MPEG-2 and 2.5 layer I, and layers II and III.
constexpr std::array<std::array<uint16_t, 15>, 5> kMpegBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<uint32_t, 3> kMpeg1Rates = {44100, 48000, 32000};

constexpr size_t kMpegHeader = 4;
constexpr size_t kAdtsHeader = 7;
constexpr size_t kOggHeader = 27;

// The ID3v2 tag at the start of bytes: its whole size, 0 when there is none (or it is
// too large to be skipped), kNeedMore when bytes end before that can be told.
size_t Id3TagSize(std::span<const uint8_t> bytes) {
  static constexpr char kMagic[] = "ID3";
  for (size_t i = 0; i < 3; ++i) {
    if (i >= bytes.size()) return kNeedMore;
    if (bytes[i] != static_cast<uint8_t>(kMagic[i])) return 0;
  }
  if (bytes.size() < 10) return kNeedMore;
  if (bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
  size_t size = 0;
  // Four groups of seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, and 267 with the ten-byte header.
  // A footer, flagged by 0x10, adds ten more.
  for (size_t i = 6; i < 10; ++i) {
    if (bytes[i] & 0x80) return 0;
    size = (size << 7) | bytes[i];
  }
  size += 10 + ((bytes[5] & 0x10) ? 10 : 0);
  return size > kMaxSkippedTagBytes ? 0 : size;
}

uint32_t OggCrc(std::span<const uint8_t> page) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    // The checksum's own four bytes count as zero, as they did when it was computed.
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

// Whether two valid headers belong to one stream.
bool Agree(Container container, const uint8_t* a, const uint8_t* b) {
  // Version, layer and sample rate must match; bit rate, padding and the CRC bit may change from
  // frame to frame.
  if (container == Container::Mpeg) return (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
  return (a[2] & 0xFD) == (b[2] & 0xFD) && (a[3] & 0xC0) == (b[3] & 0xC0);
}

}  // namespace

// Needs the four header bytes alone, so the size may exceed bytes. FF FB 90 00 is MPEG-1 layer III
// at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417.
size_t MpegFrameSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMpegHeader || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return 0;
  const int version = (bytes[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const int layer = (bytes[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int rate_index = bytes[2] >> 4;
  const int sample_index = (bytes[2] >> 2) & 3;
  if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sample_index == 3 ||
      (bytes[3] & 3) == 2)
    return 0;
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const uint32_t bit_rate = kMpegBitRates[table][rate_index] * 1000u;
  const uint32_t sample_rate = kMpeg1Rates[sample_index] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
  const uint32_t padding = (bytes[2] >> 1) & 1;
  if (layer == 3) return (12 * bit_rate / sample_rate + padding) * 4;
  const uint32_t factor = (layer == 1 && !mpeg1) ? 72 : 144;
  return factor * bit_rate / sample_rate + padding;
}

size_t AdtsFrameSize(std::span<const uint8_t> bytes) {
  // The mask demands layer bits of 0, which MpegFrameSize refuses, so no header passes as both.
  if (bytes.size() < kAdtsHeader || bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return 0;
  if (((bytes[2] >> 2) & 0xF) >= 13) return 0;
  const size_t header = (bytes[1] & 1) ? 7 : 9;
  // The length includes the header; 00 2E 60 in bytes 3 to 5 gives 46 * 8 + 3 = 371.
  const size_t length =
      (static_cast<size_t>(bytes[3] & 3) << 11) | (static_cast<size_t>(bytes[4]) << 3) | (bytes[5] >> 5);
  return length > header ? length : 0;
}

size_t OggPageSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < kOggHeader || std::memcmp(bytes.data(), "OggS", 4) != 0 || bytes[4] != 0 || bytes[5] > 7)
    return 0;
  const size_t segments = bytes[26];
  if (bytes.size() < kOggHeader + segments) return 0;
  size_t size = kOggHeader + segments;
  for (size_t i = 0; i < segments; ++i) size += bytes[kOggHeader + i];
  if (bytes.size() < size) return 0;
  const uint32_t stored =
      bytes[22] | (bytes[23] << 8) | (bytes[24] << 16) | (static_cast<uint32_t>(bytes[25]) << 24);
  return OggCrc(bytes.first(size)) == stored ? size : 0;
}

namespace {

// The Ogg page at the start of bytes: its size, 0 when there is none, kNeedMore when
// bytes end before that can be told.
size_t OggPageAt(std::span<const uint8_t> bytes) {
  static constexpr char kMagic[] = "OggS";
  for (size_t i = 0; i < 4; ++i) {
    if (i >= bytes.size()) return kNeedMore;
    if (bytes[i] != static_cast<uint8_t>(kMagic[i])) return 0;
  }
  if (bytes.size() < kOggHeader) return kNeedMore;
  // The page is measured in steps before OggPageSize sees it, because that returns 0 for a short
  // page too; after these tests its 0 means a bad header or checksum.
  size_t size = kOggHeader + bytes[26];
  if (bytes.size() < size) return kNeedMore;
  for (size_t i = 0; i < bytes[26]; ++i) size += bytes[kOggHeader + i];
  if (bytes.size() < size) return kNeedMore;
  return OggPageSize(bytes);
}

// The MPEG or ADTS frame at the start of bytes, checked against its successor.
size_t ChainedFrameAt(Container container, std::span<const uint8_t> bytes, bool at_end) {
  const size_t header = container == Container::Mpeg ? kMpegHeader : kAdtsHeader;
  // bytes must not be empty; ScanFrames calls this with at least one byte left.
  if (bytes[0] != 0xFF) return 0;
  if (bytes.size() < header) return at_end ? 0 : kNeedMore;
  const size_t size = container == Container::Mpeg ? MpegFrameSize(bytes) : AdtsFrameSize(bytes);
  if (size == 0) return 0;
  if (bytes.size() < size) return at_end ? 0 : kNeedMore;
  const std::span<const uint8_t> next = bytes.subspan(size);
  // The last frame of a stream that ends has no successor to agree with.
  if (next.size() < header) {
    if (!next.empty() && next[0] != 0xFF && next[0] != 'I') return 0;  // junk follows
    return at_end ? size : kNeedMore;                                  // nothing, or a header cut short
  }
  const size_t next_size = container == Container::Mpeg ? MpegFrameSize(next) : AdtsFrameSize(next);
  // The successor's header is enough; its body need not have arrived.
  if (next_size != 0 && Agree(container, bytes.data(), next.data())) return size;
  // A tag between two songs.
  const size_t tag = Id3TagSize(next);
  if (tag == kNeedMore) return at_end ? size : kNeedMore;
  return tag != 0 ? size : 0;
}

}  // namespace

FrameScan ScanFrames(Container container, std::span<const uint8_t> bytes, bool at_end) {
  FrameScan scan;
  if (container == Container::Unknown) {
    scan.resolved = bytes.size();
    return scan;
  }
  size_t p = 0;
  while (p < bytes.size()) {
    const std::span<const uint8_t> rest = bytes.subspan(p);
    if (container != Container::Ogg) {
      const size_t tag = Id3TagSize(rest);
      if (tag == kNeedMore && !at_end) break;
      if (tag != kNeedMore && tag != 0) {
        if (tag <= rest.size()) {
          p += tag;
          continue;
        }
        // At the end a tag cut short is walked byte by byte: its 'I' starts no frame.
        if (!at_end) break;
      }
    }
    const size_t size =
        container == Container::Ogg ? OggPageAt(rest) : ChainedFrameAt(container, rest, at_end);
    if (size == kNeedMore) {
      if (!at_end) break;
      // With at_end set this comes from an Ogg page that claims more bytes than remain; moving on
      // by one still finds whole pages inside them.
      ++p;
      continue;
    }
    if (size == 0) {
      ++p;
      continue;
    }
    scan.frames.push_back(Frame{p, size});
    p += size;
  }
  // Without at_end, p is where the first undecided bytes begin.
  scan.resolved = at_end ? bytes.size() : p;
  return scan;
}

Container DetectContainer(std::span<const uint8_t> head) {
  Container best = Container::Unknown;
  size_t best_covered = 0;
  for (const Container container : {Container::Ogg, Container::Mpeg, Container::Adts}) {
    const FrameScan scan = ScanFrames(container, head, true);
    // The last MPEG or ADTS frame is accepted without a successor, so a single one may be chance;
    // an Ogg page has its checksum as proof.
    if (scan.frames.size() < (container == Container::Ogg ? 1u : 2u)) continue;
    size_t covered = 0;
    for (const Frame& frame : scan.frames) covered += frame.size;
    // Bytes covered decide, not the number of frames; on a tie the container tried first stays.
    if (covered > best_covered) {
      best = container;
      best_covered = covered;
    }
  }
  return best;
}

std::string_view ExtensionOf(Container container, std::span<const uint8_t> head) {
  switch (container) {
    case Container::Unknown:
      return "";
    case Container::Adts:
      return "aac";
    case Container::Mpeg: {
      const FrameScan scan = ScanFrames(container, head, true);
      // Layer code 1 is III; the others get "mp2", and a head without a frame gets "mp3".
      if (!scan.frames.empty() && ((head[scan.frames[0].offset + 1] >> 1) & 3) != 1) return "mp2";
      return "mp3";
    }
    case Container::Ogg: {
      const FrameScan scan = ScanFrames(container, head, true);
      if (!scan.frames.empty()) {
        const Frame& page = scan.frames[0];
        const size_t body = page.offset + kOggHeader + head[page.offset + 26];
        if (body + 8 <= page.offset + page.size && std::memcmp(head.data() + body, "OpusHead", 8) == 0)
          return "opus";
      }
      return "ogg";
    }
  }
  return "";
}

bool IsOggStreamStart(std::span<const uint8_t> bytes) {
  // The size test comes first: it proves byte 5 is there to read. Bit 2 marks the first page of a
  // logical stream.
  return OggPageSize(bytes) != 0 && (bytes[5] & 2) != 0;
}

std::vector<uint8_t> OggHeaderPages(std::span<const uint8_t> head) {
  if (!IsOggStreamStart(head)) return {};
  const size_t first_body = kOggHeader + head[26];
  const auto body_starts = [&](std::string_view magic) {
    return first_body + magic.size() <= OggPageSize(head) &&
           std::memcmp(head.data() + first_body, magic.data(), magic.size()) == 0;
  };
  size_t wanted = 0;  // header packets; 0: the pages of granule position 0
  if (body_starts("\x01vorbis"))
    wanted = 3;
  else if (body_starts("OpusHead"))
    wanted = 2;
  size_t packets = 0;
  size_t p = 0;
  while (p < head.size()) {
    const std::span<const uint8_t> page = head.subspan(p);
    const size_t size = OggPageSize(page);
    // A damaged or cut page before the end of the headers is reached makes the result empty.
    if (size == 0) return {};
    if (wanted == 0) {
      bool zero = true;
      for (size_t i = 6; i < 14; ++i) zero = zero && page[i] == 0;
      if (!zero) break;
    } else {
      // A segment below 255 ends a packet, so lengths 255, 255, 30 are one packet of 540 bytes.
      // The count runs on across pages, since a packet may span them.
      for (size_t i = 0; i < page[26]; ++i)
        if (page[kOggHeader + i] < 255) ++packets;
    }
    p += size;
    // Tested after the step, so the page that ends the last header is kept whole.
    if (wanted != 0 && packets >= wanted) break;
  }
  if (wanted != 0 && packets < wanted) return {};
  return {head.begin(), head.begin() + static_cast<ptrdiff_t>(p)};
}

}  // namespace sonavire::recording
