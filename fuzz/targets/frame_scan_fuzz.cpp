// Fuzz target for the frame cutters (recording/frame_scan.h): a stream of MPEG audio
// frames, ADTS frames or Ogg pages, built from the input among junk and ID3v2 tags, must
// give back exactly the frames that were written, whole and piece by piece; any bytes
// must give frames that are valid where they stand, in order, inside the input.
//
// Input: [mode] ...
//  - mode even, "built": [container % 3: MPEG, ADTS, Ogg] [stream parameters: 3 bytes]
//    [piece size] then items until the input ends, each [kind] [parameters]:
//      kind % 4 == 0, 1: a frame (MPEG: bit rate index, padding, byte 4; ADTS: length in
//        two bytes; Ogg: flags, lacing count, lacing values), its body from the input;
//      kind % 4 == 2: junk, [length] bytes that can start nothing (no 0xFF, 'I' or 'O');
//      kind % 4 == 3: an ID3v2 tag of [length] bytes of anything (in Ogg, junk too).
//    A frame is expected when a frame or a tag follows it, or nothing: a frame followed
//    by junk has no successor to agree with and is junk itself (bodies hold no 0xFF or
//    'I', so nothing is found inside it). Ogg pages carry their CRC and are always found.
//  - mode odd, "raw": [container % 3] [piece size] and the rest as the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "recording/frame_scan.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::fuzz::ByteReader;
using namespace sonavire::recording;

Container ContainerOf(uint8_t byte) {
  switch (byte % 3) {
    case 0:
      return Container::Mpeg;
    case 1:
      return Container::Adts;
    default:
      return Container::Ogg;
  }
}

// A byte of a frame's body or of junk: never one that can begin a frame or a tag.
uint8_t Quiet(uint8_t byte) { return (byte == 0xFF || byte == 'I' || byte == 'O') ? 0x20 : byte; }

uint32_t OggCrc(std::span<const uint8_t> page) {
  uint32_t crc = 0;
  for (const uint8_t byte : page) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

struct Built {
  std::vector<uint8_t> bytes;
  std::vector<Frame> expected;
};

class StreamBuilder {
 public:
  StreamBuilder(Container container, ByteReader& in) : container_(container), in_(in) {
    const uint8_t a = in_.Byte();
    const uint8_t b = in_.Byte();
    const uint8_t c = in_.Byte();
    if (container_ == Container::Mpeg) {
      // Version (not the reserved one), layer (not 0), sample rate (not 3), protection.
      static constexpr uint8_t kVersions[] = {0, 2, 3};
      version_ = kVersions[a % 3];
      layer_ = 1 + b % 3;
      sample_rate_ = c % 3;
      protection_ = (a >> 4) & 1;
      // 0xFF as the second byte could start a header inside the first.
      if (((0xE0 | (version_ << 3) | (layer_ << 1) | protection_) & 0xFF) == 0xFF) protection_ = 0;
    } else if (container_ == Container::Adts) {
      profile_ = a & 3;
      sample_rate_ = b % 13;
      channels_ = c & 7;
      protection_ = (a >> 4) & 1;
    }
  }

  void Frame(uint8_t kind_byte) {
    (void)kind_byte;
    const size_t at = built_.bytes.size();
    if (container_ == Container::Mpeg) {
      const uint8_t rate = 1 + in_.Byte() % 14;
      const uint8_t padding = in_.Byte() & 1;
      uint8_t fourth = in_.Byte();
      if ((fourth & 3) == 2) fourth ^= 1;  // not the reserved emphasis
      if (fourth == 0xFF) fourth = 0xFD;
      const uint8_t header[4] = {
          0xFF, static_cast<uint8_t>(0xE0 | (version_ << 3) | (layer_ << 1) | protection_),
          static_cast<uint8_t>((rate << 4) | (sample_rate_ << 2) | (padding << 1)), fourth};
      const size_t size = MpegFrameSize(header);
      FUZZ_CHECK(size > 4);
      built_.bytes.insert(built_.bytes.end(), header, header + 4);
      Body(size - 4);
      Expect(at, size, true);
    } else if (container_ == Container::Adts) {
      const size_t header_size = protection_ ? 7 : 9;
      size_t length =
          header_size + 1 + ((static_cast<size_t>(in_.Byte()) << 8 | in_.Byte()) % (600 - header_size));
      // No 0xFF in the header past the first byte: it could start a header inside this one.
      while (((length >> 3) & 0xFF) == 0xFF) ++length;
      const uint8_t header[7] = {
          0xFF,
          static_cast<uint8_t>(0xF0 | protection_),
          static_cast<uint8_t>((profile_ << 6) | (sample_rate_ << 2) | (channels_ >> 2)),
          static_cast<uint8_t>(((channels_ & 3) << 6) | ((length >> 11) & 3)),
          static_cast<uint8_t>((length >> 3) & 0xFF),
          static_cast<uint8_t>(((length & 7) << 5) | 0x1E),
          0xFC};
      FUZZ_CHECK(AdtsFrameSize(header) == length);
      built_.bytes.insert(built_.bytes.end(), header, header + 7);
      Body(length - 7);
      Expect(at, length, true);
    } else {
      const uint8_t flags = in_.Byte() & 7;
      const size_t segments = in_.Byte() % 8;
      std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, flags};
      for (int i = 0; i < 8; ++i) page.push_back(in_.Byte());  // granule position
      for (int i = 0; i < 8; ++i) page.push_back(in_.Byte());  // serial and sequence
      for (int i = 0; i < 4; ++i) page.push_back(0);           // CRC, below
      page.push_back(static_cast<uint8_t>(segments));
      size_t body = 0;
      for (size_t i = 0; i < segments; ++i) {
        const uint8_t lacing = in_.Byte();
        page.push_back(lacing);
        body += lacing;
      }
      for (size_t i = 0; i < body; ++i) page.push_back(in_.Byte());  // anything: the CRC vouches
      const uint32_t crc = OggCrc(page);
      for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
      built_.bytes.insert(built_.bytes.end(), page.begin(), page.end());
      Expect(at, page.size(), true);
    }
  }

  void Junk() {
    const size_t length = 1 + in_.Byte();
    for (size_t i = 0; i < length; ++i) built_.bytes.push_back(Quiet(in_.Byte()));
    Expect(0, 0, false);
  }

  void Tag() {
    if (container_ == Container::Ogg) return Junk();  // Ogg has no tags between pages
    const size_t length = in_.Byte();
    const uint8_t flags = in_.Byte() & 0xEF;  // no footer
    const uint8_t header[10] = {'I',
                                'D',
                                '3',
                                4,
                                0,
                                flags,
                                0,
                                0,
                                static_cast<uint8_t>(length >> 7),
                                static_cast<uint8_t>(length & 0x7F)};
    built_.bytes.insert(built_.bytes.end(), header, header + 10);
    for (size_t i = 0; i < length; ++i) built_.bytes.push_back(in_.Byte());
    // A frame before a tag is taken: the tag is where the next song's begins.
    if (pending_) built_.expected.push_back(*pending_);
    pending_.reset();
  }

  Built Finish() {
    if (pending_) built_.expected.push_back(*pending_);  // the last: nothing follows it
    pending_.reset();
    return std::move(built_);
  }

 private:
  void Body(size_t size) {
    for (size_t i = 0; i < size; ++i) built_.bytes.push_back(Quiet(in_.Byte()));
  }

  // A frame is written at `at`; or junk (frame false). MPEG and ADTS frames wait for what
  // follows them; Ogg pages are taken at once.
  void Expect(size_t at, size_t size, bool frame) {
    if (pending_ && frame) built_.expected.push_back(*pending_);
    pending_.reset();
    if (!frame) return;
    if (container_ == Container::Ogg) {
      built_.expected.push_back(sonavire::recording::Frame{at, size});
    } else {
      pending_ = sonavire::recording::Frame{at, size};
    }
  }

  const Container container_;
  ByteReader& in_;
  int version_ = 3, layer_ = 1, sample_rate_ = 0, protection_ = 1, profile_ = 1, channels_ = 2;
  Built built_;
  std::optional<sonavire::recording::Frame> pending_;
};

std::vector<Frame> ScanInPieces(Container container, std::span<const uint8_t> bytes, size_t piece) {
  std::vector<Frame> frames;
  std::vector<uint8_t> pending;
  size_t pending_at = 0;
  size_t at = 0;
  do {
    const size_t end = std::min(bytes.size(), at + piece);
    pending.insert(pending.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                   bytes.begin() + static_cast<ptrdiff_t>(end));
    at = end;
    const bool last = at == bytes.size();
    const FrameScan scan = ScanFrames(container, pending, last);
    FUZZ_CHECK(scan.resolved <= pending.size());
    FUZZ_CHECK(!last || scan.resolved == pending.size());
    for (const Frame& frame : scan.frames) frames.push_back(Frame{frame.offset + pending_at, frame.size});
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(scan.resolved));
    pending_at += scan.resolved;
  } while (at < bytes.size());
  return frames;
}

// Frames in order, inside the bytes, each valid on its own terms where it stands.
void CheckFrames(Container container, std::span<const uint8_t> bytes, const std::vector<Frame>& frames) {
  size_t end = 0;
  for (const Frame& frame : frames) {
    FUZZ_CHECK(frame.offset >= end);
    FUZZ_CHECK(frame.size > 0 && frame.offset + frame.size <= bytes.size());
    const std::span<const uint8_t> at = bytes.subspan(frame.offset);
    const size_t size = container == Container::Mpeg   ? MpegFrameSize(at)
                        : container == Container::Adts ? AdtsFrameSize(at)
                                                       : OggPageSize(at);
    FUZZ_CHECK(size == frame.size);
    end = frame.offset + frame.size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(std::span<const uint8_t>(data, size));
  const uint8_t mode = in.Byte();
  const Container container = ContainerOf(in.Byte());
  if (mode % 2 == 0) {
    StreamBuilder builder(container, in);
    const size_t piece = 1 + in.Byte() * 16;
    while (in.remaining() > 0) {
      const uint8_t kind = in.Byte();
      switch (kind % 4) {
        case 0:
        case 1:
          builder.Frame(kind);
          break;
        case 2:
          builder.Junk();
          break;
        default:
          builder.Tag();
          break;
      }
    }
    const Built built = builder.Finish();
    const FrameScan scan = ScanFrames(container, built.bytes, true);
    FUZZ_CHECK(scan.frames == built.expected);
    FUZZ_CHECK(scan.resolved == built.bytes.size());
    FUZZ_CHECK(ScanInPieces(container, built.bytes, piece) == built.expected);
    if (built.expected.size() >= 2 || (container == Container::Ogg && !built.expected.empty()))
      FUZZ_CHECK(DetectContainer(built.bytes) != Container::Unknown);
    return 0;
  }
  const size_t piece = 1 + in.Byte() * 16;
  const std::span<const uint8_t> bytes = in.Rest();
  const FrameScan scan = ScanFrames(container, bytes, true);
  CheckFrames(container, bytes, scan.frames);
  FUZZ_CHECK(ScanInPieces(container, bytes, piece) == scan.frames);
  const std::vector<uint8_t> headers = OggHeaderPages(bytes);
  FUZZ_CHECK(headers.size() <= bytes.size());
  FUZZ_CHECK(std::equal(headers.begin(), headers.end(), bytes.begin()));
  (void)ExtensionOf(DetectContainer(bytes), bytes);
  return 0;
}
