// Fuzz target for the ID3 tags inside segments (TsId3Reader, Id3InEmsg).
//
// Structured MPEG-TS: a reference writer builds a run of segments from the input: PAT and
// PMT (a network PID entry or not, descriptors or not, pointer fields, an audio stream, a
// private data stream and one or two ID3 metadata streams), metadata PES packets carrying
// tags or other payloads (with or without a metadata AU cell header, a PTS, header
// stuffing, a length or length 0), cut into packets at the sizes the input picks and
// stuffed by adaptation fields, among audio, private, null and adaptation-only packets,
// two metadata PES interleaved, segments ending between PES or inside one, PAT and PMT
// again or not at each segment start, a PMT that leaves a metadata stream out. The
// reader must give back, Read by Read, exactly the tags whose PES ended in that segment:
// a PES with a length when its last byte comes, one of length 0 at the next unit start
// on its PID; tags over kMaxTimedTagBytes and payloads that are no tag left out.
//
// Structured fMP4: a sequence of top-level boxes (emsg versions 0, 1 and others, of the
// two ID3 schemes and of others, carrying tags or not; styp, moof, mdat, free with any
// payload), sizes in 32 or 64 bits, the last maybe of size 0. Id3InEmsg must give back
// the tags of the ID3 emsg boxes in order, and for the segment cut short, those of the
// boxes still whole.
//
// Raw: the bytes as a segment (or cut into packets, each behind a sync byte). Every tag
// starts with "ID3", has a whole header and is at most kMaxTimedTagBytes; when every
// packet is in sync, reading the packets as several segments gives the same tags as one.
//
// Input: [mode] [rest...]
//  - mode % 4 == 0: raw, the rest as it is; == 1: raw, 187 bytes of the rest per packet;
//    mode / 4 picks after how many packets a segment ends;
//  - mode % 4 == 2: structured MPEG-TS; == 3: structured fMP4.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hls/segment_metadata.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using namespace sonavire::hls;
using sonavire::fuzz::ByteReader;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPacket = 188;
// Past this many bytes of payloads in one input, they are kept small: one tag near the
// limit per input is enough, and keeps the fuzzer fast.
constexpr size_t kTagBudget = kMaxTimedTagBytes + 80 * 1024;

void Put(Bytes& out, std::span<const uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }
void Put(Bytes& out, std::string_view more) { out.insert(out.end(), more.begin(), more.end()); }
void PutBig(Bytes& out, uint64_t value, size_t bytes) {
  for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool IsTag(std::span<const uint8_t> bytes) {
  return bytes.size() >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
}

void CheckTagShape(const Id3Tag& tag) {
  FUZZ_CHECK(IsTag(tag));
  FUZZ_CHECK(tag.size() <= kMaxTimedTagBytes);
}

void CheckSame(const std::vector<Id3Tag>& got, const std::vector<Id3Tag>& expected, const char* what) {
  if (got == expected) return;
  std::fprintf(stderr, "%s: %zu tags, expected %zu\n", what, got.size(), expected.size());
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    std::fprintf(stderr, "  #%zu: got %zu bytes, expected %zu bytes%s\n", i,
                 i < got.size() ? got[i].size() : 0, i < expected.size() ? expected[i].size() : 0,
                 i < got.size() && i < expected.size() && got[i] == expected[i] ? "" : " (differs)");
  }
  FUZZ_CHECK(got == expected);
}

// A size for a payload: mostly small, sometimes beyond a PES length, or around the limit.
size_t PickSize(ByteReader& in, size_t& budget) {
  const uint8_t kind = in.Byte();
  size_t size;
  if (kind < 224) {
    size = 10 + size_t{in.Byte()} * (1 + kind % 4);
  } else if (kind < 248) {
    size = 10 + (size_t{in.Byte()} << 8 | in.Byte());
  } else if (kind < 255) {  // within 128 bytes of the limit
    size = kMaxTimedTagBytes - 128 + in.Byte();
  } else {
    size = kMaxTimedTagBytes + (size_t{in.Byte()} << 8 | in.Byte());
  }
  if (size > budget) size = 10 + size % 200;
  budget -= std::min(budget, size);
  return size;
}

// Bytes of `size`: "ID3" and the rest from the input, then a pattern; or, for no tag,
// bytes that cannot be taken for one, even behind a cell header.
Bytes Payload(ByteReader& in, size_t size, bool tag) {
  Bytes out;
  if (tag) Put(out, "ID3");
  const std::span<const uint8_t> given = in.Bytes(std::min<size_t>(in.Byte() % 48, size));
  Put(out, given);
  static const std::array<uint8_t, 256> kPattern = [] {
    std::array<uint8_t, 256> pattern{};
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 31 + 7);
    return pattern;
  }();
  size_t at = out.size();
  out.resize(std::max(size, at));
  for (; at < size; at += kPattern.size())
    std::memcpy(out.data() + at, kPattern.data(), std::min(kPattern.size(), size - at));
  out.resize(size);
  if (!tag) {
    if (!out.empty() && out[0] == 'I') out[0] = 'i';
    if (out.size() > 5 && out[5] == 'I') out[5] = 'i';
  }
  return out;
}

// ---- MPEG-TS ----

uint32_t Crc32Mpeg(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t b : bytes) {
    crc ^= uint32_t{b} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// A packet as the reference follows it: what ends when it is read.
struct Packet {
  Bytes bytes;
  uint16_t pid = 0;
  bool unit_start = false;
  uint32_t pes = 0;                               // which PES it carries a part of (counted from 1)
  std::optional<Bytes> ends;                      // the tag whose PES has a length and ends here
  std::optional<Bytes> pending;                   // the tag of a PES of length 0 that starts here
  std::optional<std::vector<uint16_t>> metadata;  // a PMT: the metadata PIDs it lists
};

class TsWriter {
 public:
  explicit TsWriter(ByteReader& in) : in_(in) {}

  // A packet with `payload` (at most 184 bytes), stuffed by an adaptation field, which
  // holds the `flags` of one (random access 0x40, a PCR 0x10) when there is room.
  Packet Make(uint16_t pid, bool unit_start, std::span<const uint8_t> payload, uint8_t flags = 0) {
    Packet packet;
    packet.pid = pid;
    packet.unit_start = unit_start;
    Bytes& out = packet.bytes;
    out = {0x47, static_cast<uint8_t>((unit_start ? 0x40 : 0) | pid >> 8), static_cast<uint8_t>(pid & 0xFF)};
    uint8_t& counter = continuity_[pid];
    const bool adaptation = payload.size() < 184;
    out.push_back(static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | counter));
    counter = (counter + 1) & 0x0F;
    if (adaptation) {
      const size_t length = 183 - payload.size();
      out.push_back(static_cast<uint8_t>(length));
      if (length > 0) {
        Bytes fields = {static_cast<uint8_t>(flags & 0x40)};
        if (length >= 7 && (flags & 0x10)) {
          fields[0] |= 0x10;
          Put(fields, Bytes{0x00, 0x01, 0x5F, 0x90, 0x7E, 0x00});
        }
        fields.resize(length, 0xFF);
        Put(out, fields);
      }
    }
    Put(out, payload);
    return packet;
  }

  Packet AdaptationOnly(uint16_t pid) {
    Packet packet;
    packet.pid = pid;
    packet.bytes = {0x47,
                    static_cast<uint8_t>(pid >> 8),
                    static_cast<uint8_t>(pid & 0xFF),
                    static_cast<uint8_t>(0x20 | continuity_[pid]),
                    183,
                    0x00};
    packet.bytes.resize(kPacket, 0xFF);
    return packet;
  }

  // A PSI section in one packet: a pointer field (with what it skips), the section, 0xFF.
  Packet Section(uint16_t pid, uint8_t table, uint16_t id, const Bytes& head, const Bytes& loop) {
    Bytes section = {table};
    PutBig(section, 0xB000 | (5 + head.size() + loop.size() + 4), 2);
    PutBig(section, id, 2);
    section.push_back(static_cast<uint8_t>(0xC1 | (in_.Byte() & 0x3E)));  // any version, current
    section.push_back(0);
    section.push_back(0);
    Put(section, head);
    Put(section, loop);
    PutBig(section, Crc32Mpeg(section), 4);
    const uint8_t pointer = in_.Byte() % 4;
    Bytes payload = {pointer};
    payload.insert(payload.end(), pointer, 0xFF);
    Put(payload, section);
    payload.resize(184, 0xFF);
    return Make(pid, true, payload);
  }

  // A PES in packets of the sizes the input picks (up to four, in turn; full packets
  // after the first 32, so a large tag stays a few thousand packets), the first packet's
  // adaptation field with the flags it picks.
  std::vector<Packet> Split(uint16_t pid, const Bytes& pes) {
    std::vector<size_t> chunks;
    for (size_t n = in_.Byte() % 5; n > 0; --n) {
      const uint8_t b = in_.Byte();
      chunks.push_back(b < 64 ? 184 : 1 + b % 184);
    }
    if (chunks.empty()) chunks.push_back(184);
    const uint8_t flags = in_.Byte();
    ++pes_count_;
    std::vector<Packet> packets;
    for (size_t at = 0; at < pes.size();) {
      const size_t pick = packets.size() < 32 ? chunks[packets.size() % chunks.size()] : 184;
      const size_t chunk = std::min(pick, pes.size() - at);
      packets.push_back(Make(pid, at == 0, std::span(pes).subspan(at, chunk), at == 0 ? flags : 0));
      packets.back().pes = pes_count_;
      at += chunk;
    }
    return packets;
  }

 private:
  ByteReader& in_;
  std::map<uint16_t, uint8_t> continuity_;
  uint32_t pes_count_ = 0;
};

struct PesShape {
  bool cell_header = false;
  bool unbounded = false;
  bool pts = true;
  size_t header_stuffing = 0;
  uint8_t stream_id = 0xBD;
};

Bytes Pes(const Bytes& data, const PesShape& shape) {
  Bytes body;
  if (shape.cell_header) {
    Put(body, Bytes{0x00, 0x00, 0xDF});
    PutBig(body, data.size() & 0xFFFF, 2);
  }
  Put(body, data);
  Bytes optional;
  if (shape.pts) optional = {0x21, 0x00, 0x05, 0xBF, 0x21};
  optional.insert(optional.end(), shape.header_stuffing, 0xFF);
  Bytes pes = {0x00, 0x00, 0x01, shape.stream_id};
  PutBig(pes, shape.unbounded ? 0 : 3 + optional.size() + body.size(), 2);
  Put(pes, Bytes{0x84, static_cast<uint8_t>(shape.pts ? 0x80 : 0x00), static_cast<uint8_t>(optional.size())});
  Put(pes, optional);
  Put(pes, body);
  return pes;
}

struct Program {
  uint16_t pmt = 0, audio = 0, data = 0;
  std::vector<uint16_t> metadata;  // one or two
};

// Distinct PIDs, none of them the PAT's or the null packets'.
Program PickProgram(ByteReader& in) {
  Program program;
  std::vector<uint16_t> used;
  const auto pick = [&] {
    uint16_t pid = static_cast<uint16_t>(0x10 + (uint32_t{in.Byte()} << 8 | in.Byte()) % 0x1FE0);
    while (std::find(used.begin(), used.end(), pid) != used.end()) pid = pid == 0x1FEF ? 0x10 : pid + 1;
    used.push_back(pid);
    return pid;
  };
  program.pmt = pick();
  program.audio = pick();
  program.data = pick();
  program.metadata.push_back(pick());
  if (in.Byte() & 1) program.metadata.push_back(pick());
  return program;
}

std::vector<Packet> Tables(TsWriter& ts, ByteReader& in, const Program& program) {
  Bytes programs;
  if (in.Byte() & 1) Put(programs, Bytes{0x00, 0x00, 0xE0, 0x10});  // the network PID
  PutBig(programs, 1, 2);
  PutBig(programs, 0xE000 | program.pmt, 2);
  Packet pat = ts.Section(0, 0x00, 1, {}, programs);

  const uint8_t bits = in.Byte();
  Bytes head;
  PutBig(head, 0xE000 | program.audio, 2);
  const Bytes pointer = {0x25, 15,  0xFF, 0xFF, 'I',  'D',  '3',  ' ', 0xFF,
                         'I',  'D', '3',  ' ',  0x00, 0x1F, 0x00, 0x01};
  PutBig(head, 0xF000 | (bits & 1 ? pointer.size() : 0), 2);
  if (bits & 1) Put(head, pointer);
  Bytes loop;
  const auto stream = [&](uint8_t type, uint16_t pid, const Bytes& descriptors) {
    loop.push_back(type);
    PutBig(loop, 0xE000 | pid, 2);
    PutBig(loop, 0xF000 | descriptors.size(), 2);
    Put(loop, descriptors);
  };
  Bytes id3;
  if (bits & 2) Put(id3, Bytes{0x05, 4, 'I', 'D', '3', ' '});
  if (bits & 4)
    Put(id3, Bytes{0x26, 13, 0xFF, 0xFF, 'I', 'D', '3', ' ', 0xFF, 'I', 'D', '3', ' ', 0x00, 0x0F});
  if (bits & 8) stream(0x06, program.data, {0x05, 4, 'I', 'D', '3', ' '});  // private data, not metadata
  stream(0x0F, program.audio, {});
  // Now and then a metadata stream is left out, to come back in a later PMT.
  std::vector<uint16_t> listed;
  for (size_t i = 0; i < program.metadata.size(); ++i) {
    if ((bits >> (4 + 2 * i) & 3) != 3) listed.push_back(program.metadata[i]);
  }
  for (const uint16_t pid : listed) stream(0x15, pid, id3);
  if (!(bits & 8)) stream(0x06, program.data, {});
  Packet pmt = ts.Section(program.pmt, 0x02, 1, head, loop);
  pmt.metadata = listed;
  return {pat, pmt};
}

// Follows the packets in the order they are read: what the reader must give back for them.
struct TsReference {
  std::vector<uint16_t> metadata;                 // the PIDs the last PMT lists
  std::map<uint16_t, uint32_t> gathering;         // per metadata PID, the PES begun on it
  std::map<uint16_t, std::optional<Bytes>> open;  // per PID, the tag of an open PES of length 0

  bool Listed(uint16_t pid) const {
    return std::find(metadata.begin(), metadata.end(), pid) != metadata.end();
  }

  void Read(const Packet& packet, std::vector<Id3Tag>& tags) {
    if (packet.metadata) {
      metadata = *packet.metadata;
      // A PES begun on a PID the PMT no longer lists is dropped.
      std::erase_if(gathering, [&](const auto& entry) { return !Listed(entry.first); });
      std::erase_if(open, [&](const auto& entry) { return !Listed(entry.first); });
    }
    if (!Listed(packet.pid)) return;
    if (packet.unit_start) {
      std::optional<Bytes>& pending = open[packet.pid];
      if (pending) tags.push_back(*pending);
      pending.reset();
      gathering[packet.pid] = packet.pes;
      if (packet.pending) pending = packet.pending;
    }
    // What ends a PES only counts when its start was read as metadata.
    const auto begun = gathering.find(packet.pid);
    if (packet.ends && begun != gathering.end() && begun->second == packet.pes) tags.push_back(*packet.ends);
  }
};

// A metadata PES built from the input, in packets.
std::vector<Packet> MetadataPes(TsWriter& ts, ByteReader& in, uint16_t pid, size_t& budget) {
  const uint8_t bits = in.Byte();
  const bool tag = (bits & 7) != 0;
  const Bytes payload = Payload(in, PickSize(in, budget), tag);
  PesShape shape;
  shape.cell_header = bits & 8;
  shape.pts = !(bits & 16);
  shape.header_stuffing = bits & 32 ? (in.Byte() & 1 ? 250 : in.Byte() % 16) : 0;
  shape.unbounded = (bits & 64) != 0;
  if (3 + 5 + shape.header_stuffing + 5 + payload.size() > 0xFFFF) shape.unbounded = true;
  std::vector<Packet> packets = ts.Split(pid, Pes(payload, shape));
  const bool kept = tag && payload.size() <= kMaxTimedTagBytes;
  if (kept && shape.unbounded) packets.front().pending = payload;
  if (kept && !shape.unbounded) packets.back().ends = payload;
  return packets;
}

void CheckStructuredTs(ByteReader& in) {
  TsWriter ts(in);
  const Program program = PickProgram(in);
  size_t budget = kTagBudget;

  // The run of segments, each a list of packets.
  std::vector<std::vector<Packet>> segments(1);
  const auto add = [&](std::vector<Packet> packets) {
    for (Packet& packet : packets) segments.back().push_back(std::move(packet));
  };
  add(Tables(ts, in, program));
  const size_t events = 1 + in.Byte() % 24;
  for (size_t e = 0; e < events && in.remaining() > 0; ++e) {
    const uint8_t kind = in.Byte();
    switch (kind % 8) {
      case 0:
      case 1:
      case 2: {  // a metadata PES, maybe among audio packets
        const uint16_t pid = program.metadata[kind / 8 % program.metadata.size()];
        std::vector<Packet> pes = MetadataPes(ts, in, pid, budget);
        const uint8_t mix = in.Byte();  // bit 0: audio packets among them, after those the rest picks
        const uint8_t cut = in.Byte();  // bit 0: a segment ends inside the PES; bit 1: the next has tables
        const size_t cut_after = cut & 1 ? size_t{in.Byte()} % pes.size() : pes.size();
        for (size_t i = 0; i < pes.size(); ++i) {
          segments.back().push_back(std::move(pes[i]));
          if (mix & 1 && (mix >> (1 + i % 7) & 1))
            segments.back().push_back(ts.Make(program.audio, false, Bytes(184, 0x21)));
          if (i == cut_after && i + 1 < pes.size()) {
            segments.emplace_back();
            if (cut & 2) add(Tables(ts, in, program));
          }
        }
        break;
      }
      case 3: {  // PES on both metadata PIDs, their packets mixed
        if (program.metadata.size() < 2) break;
        std::vector<Packet> a = MetadataPes(ts, in, program.metadata[0], budget);
        std::vector<Packet> b = MetadataPes(ts, in, program.metadata[1], budget);
        const uint8_t mix = in.Byte();  // which comes next, in turn by its bits
        size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
          const bool from_a = j == b.size() || (i < a.size() && (mix >> ((i + j) % 8) & 1));
          segments.back().push_back(std::move(from_a ? a[i++] : b[j++]));
        }
        break;
      }
      case 4: {  // an audio or private data PES, whatever it holds
        const uint16_t pid = kind & 8 ? program.data : program.audio;
        Bytes data;
        if (kind & 16) Put(data, "ID3\x04");
        Put(data, in.Bytes(in.Byte()));
        add(ts.Split(pid,
                     Pes(data, {.stream_id = static_cast<uint8_t>(pid == program.audio ? 0xC0 : 0xBD)})));
        break;
      }
      case 5:  // packets that carry nothing
        segments.back().push_back(kind & 8 ? ts.AdaptationOnly(program.metadata[0])
                                           : ts.Make(0x1FFF, false, Bytes(184, 0xFF)));
        break;
      case 6:  // the tables again
        add(Tables(ts, in, program));
        break;
      default:  // a new segment, which may begin without them
        segments.emplace_back();
        if (kind & 8) add(Tables(ts, in, program));
        break;
    }
  }

  TsReference reference;
  TsId3Reader reader;
  for (const std::vector<Packet>& segment : segments) {
    Bytes bytes;
    std::vector<Id3Tag> expected;
    for (const Packet& packet : segment) {
      FUZZ_CHECK(packet.bytes.size() == kPacket);
      Put(bytes, packet.bytes);
      reference.Read(packet, expected);
    }
    const std::vector<Id3Tag> tags = reader.Read(bytes);
    CheckSame(tags, expected, "MPEG-TS segment");
  }
}

// ---- fMP4 boxes ----

constexpr std::array<std::string_view, 2> kId3Schemes = {"https://aomedia.org/emsg/ID3",
                                                         "https://developer.apple.com/streaming/emsg-id3"};
constexpr std::array<std::string_view, 5> kOtherSchemes = {
    "urn:scte:scte35:2013:bin", "https://aomedia.org/emsg/ID", "https://aomedia.org/emsg/ID3 ",
    "https://developer.apple.com/streaming/emsg-ID3", ""};
constexpr std::array<std::string_view, 6> kOtherTypes = {"styp", "moof", "mdat", "free", "prft", "sidx"};

// Text without a NUL.
Bytes Text(ByteReader& in, size_t max) {
  Bytes out;
  for (const uint8_t b : in.Bytes(in.Byte() % (max + 1))) out.push_back(b == 0 ? '0' : b);
  return out;
}

void CheckStructuredEmsg(ByteReader& in) {
  size_t budget = kTagBudget;
  Bytes segment;
  std::vector<Id3Tag> expected;
  std::vector<size_t> ends;           // of each box
  std::vector<size_t> tags_through;   // how many tags the boxes up to each one hold
  std::optional<size_t> to_end_from;  // where a box of size 0 starts
  const size_t count = 1 + in.Byte() % 16;
  for (size_t b = 0; b < count && !to_end_from; ++b) {
    const uint8_t kind = in.Byte();
    std::string_view type;
    Bytes payload;
    std::optional<Bytes> tag;
    if (kind % 3 != 0) {  // emsg
      type = "emsg";
      const uint8_t bits = in.Byte();
      const uint8_t version = bits & 0x80 ? in.Byte() : bits & 1;
      const bool id3_scheme = (bits & 6) != 0;
      const std::string_view scheme =
          id3_scheme ? kId3Schemes[bits >> 3 & 1] : kOtherSchemes[(bits >> 3) % 5];
      const Bytes value = Text(in, 12);
      const bool is_tag = (bits & 0x30) != 0;
      const Bytes message = Payload(in, bits & 0x40 ? PickSize(in, budget) : in.Byte() % 12, is_tag);
      payload = {version, 0, 0, 0};
      const auto strings = [&] {
        Put(payload, scheme);
        payload.push_back(0);
        Put(payload, value);
        payload.push_back(0);
      };
      if (version == 1) {
        Put(payload, in.Bytes(20));
        payload.resize(4 + 20, 0);
        strings();
      } else {
        strings();
        const size_t at = payload.size();
        Put(payload, in.Bytes(16));
        payload.resize(at + 16, 0);
      }
      Put(payload, message);
      if (version <= 1 && id3_scheme && IsTag(message) && message.size() <= kMaxTimedTagBytes) tag = message;
    } else {
      type = kOtherTypes[kind / 3 % kOtherTypes.size()];
      Put(payload, in.Bytes(in.Byte()));
    }
    const uint8_t form = in.Byte() % 8;
    const size_t start = segment.size();
    if (form == 0) {  // 64-bit size
      PutBig(segment, 1, 4);
      Put(segment, type);
      PutBig(segment, 16 + payload.size(), 8);
    } else if (form == 1 && b + 1 == count) {  // to the end
      PutBig(segment, 0, 4);
      Put(segment, type);
      to_end_from = start;
    } else {
      PutBig(segment, 8 + payload.size(), 4);
      Put(segment, type);
    }
    Put(segment, payload);
    if (tag) expected.push_back(*tag);
    ends.push_back(segment.size());
    tags_through.push_back(expected.size());
  }
  CheckSame(Id3InEmsg(segment), expected, "emsg boxes");

  // Cut short: the tags of the boxes still whole. A box of size 0 would run to the cut.
  const size_t cut = (size_t{in.Byte()} << 16 | size_t{in.Byte()} << 8 | in.Byte()) % (segment.size() + 1);
  if (to_end_from && cut > *to_end_from) return;
  size_t whole = 0;
  for (size_t i = 0; i < ends.size() && ends[i] <= cut; ++i) whole = tags_through[i];
  CheckSame(Id3InEmsg(std::span(segment).first(cut)),
            std::vector<Id3Tag>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(whole)),
            "cut boxes");
}

// ---- Raw ----

void CheckRaw(std::span<const uint8_t> data, bool resync, size_t packets_per_segment) {
  Bytes bytes;
  if (resync) {
    for (size_t at = 0; at < data.size(); at += kPacket - 1) {
      bytes.push_back(0x47);
      Put(bytes, data.subspan(at, std::min(kPacket - 1, data.size() - at)));
    }
  } else {
    bytes.assign(data.begin(), data.end());
  }
  for (const Id3Tag& tag : Id3InEmsg(bytes)) CheckTagShape(tag);

  TsId3Reader whole;
  const std::vector<Id3Tag> at_once = whole.Read(bytes);
  for (const Id3Tag& tag : at_once) CheckTagShape(tag);
  for (const Id3Tag& tag : whole.Read(bytes)) CheckTagShape(tag);  // once more, after itself

  bool in_sync = true;
  for (size_t at = 0; at + kPacket <= bytes.size(); at += kPacket) in_sync = in_sync && bytes[at] == 0x47;
  if (!in_sync) return;
  TsId3Reader pieces;
  std::vector<Id3Tag> in_pieces;
  const size_t step = packets_per_segment * kPacket;
  for (size_t at = 0; at < bytes.size(); at += step) {
    for (Id3Tag& tag : pieces.Read(std::span(bytes).subspan(at, std::min(step, bytes.size() - at))))
      in_pieces.push_back(std::move(tag));
  }
  CheckSame(in_pieces, at_once, "the same packets in several segments");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  const uint8_t mode = in.Byte();
  switch (mode % 4) {
    case 0:
    case 1:
      CheckRaw(in.Rest(), mode % 4 == 1, 1 + mode / 4 % 8);
      break;
    case 2:
      CheckStructuredTs(in);
      break;
    default:
      CheckStructuredEmsg(in);
      break;
  }
  return 0;
}
