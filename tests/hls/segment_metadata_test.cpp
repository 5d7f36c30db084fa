// ID3 tags inside segments: timed ID3 in MPEG-TS (PAT, PMT, PES of a stream_type 0x15
// metadata stream) and emsg boxes in fragmented MP4. The bytes come from a small writer of
// the container formats below, written from the formats and not from the reader, and at
// the end from FFmpeg's own muxers through the test station's segmenters.
#include "hls/segment_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fmp4_segmenter.h"
#include "hls/id3.h"
#include "id3_writer.h"
#include "tone_loop.h"
#include "ts_segmenter.h"

namespace sonavire::hls {
namespace {

using id3_writer::Append;
using id3_writer::Bytes;

constexpr size_t kPacket = 188;
constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kAudioPid = 0x100;
constexpr uint16_t kMetadataPid = 0x102;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A tag carrying `title` as TIT2, padded to `size` bytes when that is more.
Bytes TitleTag(std::string_view title, size_t size = 0) {
  const Bytes frame = id3_writer::Frame(
      4, "TIT2",
      id3_writer::TextFrameData({std::u32string(title.begin(), title.end())}, id3_writer::TextForm{3}));
  const size_t natural = 10 + frame.size();
  return id3_writer::Tag(4, frame, id3_writer::TagOptions{.padding = size > natural ? size - natural : 0});
}

// A tag of exactly `size` bytes (at least 10): a header and padding.
Bytes TagOfSize(size_t size) { return id3_writer::Tag(4, {}, id3_writer::TagOptions{.padding = size - 10}); }

void AppendBig(Bytes& out, uint64_t value, size_t bytes) {
  for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// ---- MPEG-TS, as ISO/IEC 13818-1 lays it out ----

uint32_t Crc32Mpeg(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t b : bytes) {
    crc ^= uint32_t{b} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

struct ElementaryStream {
  uint8_t type;
  uint16_t pid;
  Bytes descriptors = {};
};

// The descriptors that announce ID3 in a metadata stream: registration 'ID3 ' and the
// metadata_descriptor of format 'ID3 '.
Bytes Id3StreamDescriptors() {
  Bytes out = {0x05, 4, 'I', 'D', '3', ' '};
  Append(out, Bytes{0x26, 13, 0xFF, 0xFF, 'I', 'D', '3', ' ', 0xFF, 'I', 'D', '3', ' ', 0x00, 0x0F});
  return out;
}

// The program's pointer to its metadata: a metadata_pointer_descriptor.
Bytes MetadataPointerDescriptor() {
  return {0x25, 15, 0xFF, 0xFF, 'I', 'D', '3', ' ', 0xFF, 'I', 'D', '3', ' ', 0x00, 0x1F, 0x00, 0x01};
}

std::vector<ElementaryStream> AudioAndMetadata(uint16_t metadata_pid = kMetadataPid) {
  return {{0x0F, kAudioPid}, {0x15, metadata_pid, Id3StreamDescriptors()}};
}

// A PES packet of stream_id 0xBD around `tag`, as a program's metadata stream carries it.
struct PesOptions {
  bool cell_header = false;  // a metadata access unit cell header in front of the tag
  bool unbounded = false;    // PES_packet_length 0
  bool pts = true;
  size_t header_stuffing = 0;  // 0xFF bytes at the end of the optional header
  uint8_t stream_id = 0xBD;
};

Bytes Pes(const Bytes& data, const PesOptions& options = {}) {
  Bytes body;
  if (options.cell_header) {
    // metadata_service_id, sequence_number, a complete cell with random access, its length.
    Append(body, Bytes{0x00, 0x07, 0xDF});
    AppendBig(body, data.size(), 2);
  }
  Append(body, data);
  Bytes header = {0x84, static_cast<uint8_t>(options.pts ? 0x80 : 0x00)};
  Bytes optional;
  if (options.pts) {
    const uint64_t pts = 0x1234567;
    optional = {static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)), static_cast<uint8_t>(pts >> 7),
                static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE))};
  }
  optional.insert(optional.end(), options.header_stuffing, 0xFF);
  header.push_back(static_cast<uint8_t>(optional.size()));
  Append(header, optional);
  Bytes pes = {0x00, 0x00, 0x01, options.stream_id};
  const size_t length = header.size() + body.size();
  AppendBig(pes, options.unbounded ? 0 : length, 2);
  Append(pes, header);
  Append(pes, body);
  return pes;
}

// Writes transport stream packets, keeping each PID's continuity counter.
class TsWriter {
 public:
  // One packet: `payload` (at most 184 bytes less the adaptation fields) after an
  // adaptation field holding `adaptation` (flags and fields) and the stuffing that fills
  // the packet.
  Bytes Packet(uint16_t pid, bool unit_start, std::span<const uint8_t> payload,
               const Bytes& adaptation = {}) {
    Bytes out = {0x47, static_cast<uint8_t>((unit_start ? 0x40 : 0) | pid >> 8),
                 static_cast<uint8_t>(pid & 0xFF)};
    uint8_t& counter = continuity_[pid];
    const bool with_adaptation = payload.size() < 184 || !adaptation.empty();
    out.push_back(static_cast<uint8_t>((with_adaptation ? 0x30 : 0x10) | counter));
    counter = (counter + 1) & 0x0F;
    if (with_adaptation) {
      const size_t length = 183 - payload.size();
      out.push_back(static_cast<uint8_t>(length));
      if (length > 0) {
        Bytes fields = adaptation.empty() ? Bytes{0x00} : adaptation;
        fields.resize(length, 0xFF);
        Append(out, fields);
      }
    }
    out.insert(out.end(), payload.begin(), payload.end());
    EXPECT_EQ(out.size(), kPacket);
    return out;
  }

  // A packet with an adaptation field and no payload (the counter stays).
  Bytes AdaptationOnly(uint16_t pid) {
    Bytes out = {0x47,
                 static_cast<uint8_t>(pid >> 8),
                 static_cast<uint8_t>(pid & 0xFF),
                 static_cast<uint8_t>(0x20 | continuity_[pid]),
                 183,
                 0x00};
    out.resize(kPacket, 0xFF);
    return out;
  }

  Bytes Pat(uint16_t pmt_pid = kPmtPid) {
    Bytes programs = {0x00, 0x00, 0xE0, 0x10};  // the network PID, program 0
    Append(programs, Bytes{0x00, 0x01, static_cast<uint8_t>(0xE0 | pmt_pid >> 8),
                           static_cast<uint8_t>(pmt_pid & 0xFF)});
    return Section(0, 0x0001, Bytes{}, programs);
  }

  Bytes Pmt(const std::vector<ElementaryStream>& streams, uint16_t pmt_pid = kPmtPid) {
    const Bytes program_info = MetadataPointerDescriptor();
    Bytes head = {static_cast<uint8_t>(0xE0 | kAudioPid >> 8),
                  static_cast<uint8_t>(kAudioPid & 0xFF)};  // PCR PID
    AppendBig(head, 0xF000 | program_info.size(), 2);
    Append(head, program_info);
    Bytes loop;
    for (const ElementaryStream& stream : streams) {
      loop.push_back(stream.type);
      AppendBig(loop, 0xE000 | stream.pid, 2);
      AppendBig(loop, 0xF000 | stream.descriptors.size(), 2);
      Append(loop, stream.descriptors);
    }
    return Section(pmt_pid, 0x0001, head, loop, 0x02);
  }

  // A PES in packets whose payloads have the sizes of `chunks` in turn (the last size
  // repeats; 184 when empty), the last packet stuffed.
  std::vector<Bytes> PesPackets(uint16_t pid, const Bytes& pes, std::vector<size_t> chunks = {}) {
    if (chunks.empty()) chunks = {184};
    std::vector<Bytes> packets;
    for (size_t at = 0, index = 0; at < pes.size(); ++index) {
      const size_t n = std::min(chunks[std::min(index, chunks.size() - 1)], pes.size() - at);
      packets.push_back(Packet(pid, at == 0, std::span(pes).subspan(at, n)));
      at += n;
    }
    return packets;
  }

 private:
  // A PSI section in one packet of its PID: pointer field, section, 0xFF filling.
  Bytes Section(uint16_t pid, uint16_t id, const Bytes& head, const Bytes& loop, uint8_t table = 0x00) {
    Bytes section = {table};
    AppendBig(section, 0xB000 | (5 + head.size() + loop.size() + 4), 2);
    AppendBig(section, id, 2);
    Append(section, Bytes{0xC1, 0x00, 0x00});
    Append(section, head);
    Append(section, loop);
    AppendBig(section, Crc32Mpeg(section), 4);
    Bytes payload = {0x00};
    Append(payload, section);
    payload.resize(184, 0xFF);
    return Packet(pid, true, payload);
  }

  std::map<uint16_t, uint8_t> continuity_;
};

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}

// Audio packets between the metadata: an AAC PES in `count` packets.
std::vector<Bytes> AudioPackets(TsWriter& ts, size_t count) {
  Bytes frames(count * 184 - 14, 0x21);
  frames[0] = 0xFF;
  frames[1] = 0xF1;
  return ts.PesPackets(kAudioPid, Pes(frames, {.stream_id = 0xC0}));
}

// PAT and PMT of the one program: audio and a metadata stream on kMetadataPid.
Bytes Tables(TsWriter& ts) { return Join({ts.Pat(), ts.Pmt(AudioAndMetadata())}); }

// The packets of both lists, one of each in turn.
std::vector<Bytes> Interleave(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size()) out.push_back(a[i]);
    if (i < b.size()) out.push_back(b[i]);
  }
  return out;
}

TEST(TsId3Reader, ATagSplitOverPacketsComesBackWhole) {
  struct Case {
    const char* what;
    size_t tag_size;
    PesOptions pes;
    std::vector<size_t> chunks;
  };
  const std::vector<Case> cases = {
      {"in one packet", 60, {}, {}},
      {"over four full packets", 700, {}, {}},
      {"with a metadata access unit cell header", 700, {.cell_header = true}, {}},
      {"stuffed packets in the middle", 700, {}, {1, 100, 7, 183, 184}},
      {"the PES header split over packets", 300, {}, {4, 3, 2, 184}},
      {"without a PTS", 300, {.pts = false}, {}},
      {"stuffing in the PES header", 300, {.header_stuffing = 32}, {}},
      {"of length 0", 700, {.unbounded = true}, {}},
      {"header and length 0", 700, {.cell_header = true, .unbounded = true}, {50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TsWriter ts;
    const Bytes tag = TitleTag("Artist - Title", c.tag_size);
    ASSERT_EQ(tag.size(), c.tag_size);
    std::vector<Bytes> metadata = ts.PesPackets(kMetadataPid, Pes(tag, c.pes), c.chunks);
    if (c.pes.unbounded) {  // ended by the next PES on its PID
      const std::vector<Bytes> next = ts.PesPackets(kMetadataPid, Pes(Text("next unit")));
      metadata.insert(metadata.end(), next.begin(), next.end());
    }
    // With a PCR in the first audio packet's adaptation field.
    std::vector<Bytes> audio = {
        ts.Packet(kAudioPid, true, Pes(Bytes(80, 0x21), {.stream_id = 0xC0}), {0x10, 0, 0, 0, 1, 0x7E, 0})};
    for (Bytes& packet : AudioPackets(ts, 5)) audio.push_back(std::move(packet));
    const Bytes segment = Join({Tables(ts), Join(Interleave(audio, metadata))});

    TsId3Reader reader;
    const std::vector<Id3Tag> tags = reader.Read(segment);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0], tag);
    EXPECT_EQ(Id3TitleOf(ReadId3Tags(tags[0])), "Artist - Title");
  }
}

TEST(TsId3Reader, SeveralTagsComeBackInOrder) {
  TsWriter ts;
  const std::vector<Bytes> written = {TitleTag("One"), TitleTag(std::string(400, 'b')), TitleTag("Three")};
  std::vector<Bytes> packets = {ts.Pat(), ts.Pmt(AudioAndMetadata())};
  for (const Bytes& tag : written) {
    for (Bytes& packet : Interleave(AudioPackets(ts, 2), ts.PesPackets(kMetadataPid, Pes(tag), {90})))
      packets.push_back(std::move(packet));
    packets.push_back(ts.AdaptationOnly(kMetadataPid));
    packets.push_back(ts.Packet(0x1FFF, false, Bytes(184, 0xFF)));  // a null packet
  }
  // The audio PES may look like a tag: it is not the metadata stream.
  for (Bytes& packet : ts.PesPackets(kAudioPid, Pes(TitleTag("audio"), {.stream_id = 0xC0})))
    packets.push_back(std::move(packet));
  TsId3Reader reader;
  EXPECT_EQ(reader.Read(Join(packets)), written);
}

TEST(TsId3Reader, EachMetadataStreamIsGatheredOnItsOwn) {
  // Two metadata streams whose packets alternate: each tag comes back when its PES ends.
  constexpr uint16_t kOtherPid = 0x103;
  TsWriter ts;
  const Bytes first = TitleTag(std::string(500, 'a'));  // three packets
  const Bytes second = TitleTag("b");                   // one packet
  std::vector<ElementaryStream> streams = AudioAndMetadata();
  streams.push_back({0x15, kOtherPid, Id3StreamDescriptors()});
  const Bytes segment = Join(
      {ts.Pat(), ts.Pmt(streams),
       Join(Interleave(ts.PesPackets(kMetadataPid, Pes(first)), ts.PesPackets(kOtherPid, Pes(second))))});
  TsId3Reader reader;
  EXPECT_EQ(reader.Read(segment), (std::vector<Id3Tag>{second, first}));
}

TEST(TsId3Reader, APesOpenAtTheEndOfASegmentIsCompletedByTheNext) {
  for (const bool tables_again : {true, false}) {
    SCOPED_TRACE(tables_again ? "the next segment has PAT and PMT" : "the next segment has no PAT and PMT");
    TsWriter ts;
    const Bytes tag = TitleTag(std::string(600, 'x'));
    const std::vector<Bytes> pes = ts.PesPackets(kMetadataPid, Pes(tag));
    ASSERT_GE(pes.size(), 3u);
    const Bytes one = Join({Tables(ts), Join(AudioPackets(ts, 2)), pes[0], pes[1]});
    Bytes two = tables_again ? Tables(ts) : Bytes{};
    Append(two, Join({Join(AudioPackets(ts, 1)), Join(std::vector<Bytes>(pes.begin() + 2, pes.end()))}));

    TsId3Reader reader;
    EXPECT_TRUE(reader.Read(one).empty());
    EXPECT_EQ(reader.Read(two), std::vector<Id3Tag>{tag});
  }
}

TEST(TsId3Reader, ASegmentWithoutProgramTablesUsesTheLastOnes) {
  TsWriter ts;
  const Bytes first = TitleTag("first"), second = TitleTag("second");
  const Bytes one = Join({Tables(ts), Join(ts.PesPackets(kMetadataPid, Pes(first)))});
  const Bytes two = Join({Join(AudioPackets(ts, 2)), Join(ts.PesPackets(kMetadataPid, Pes(second)))});
  TsId3Reader reader;
  EXPECT_EQ(reader.Read(one), std::vector<Id3Tag>{first});
  EXPECT_EQ(reader.Read(two), std::vector<Id3Tag>{second});
  // Without the tables of the first segment, nothing says which PID carries metadata.
  TsId3Reader fresh;
  EXPECT_TRUE(fresh.Read(two).empty());
}

TEST(TsId3Reader, ANewProgramMapMovesTheMetadataStream) {
  constexpr uint16_t kMovedPid = 0x1FF;
  TsWriter ts;
  const Bytes stale = TitleTag(std::string(400, 's')), moved = TitleTag("moved"), back = TitleTag("back");
  const std::vector<Bytes> stale_pes = ts.PesPackets(kMetadataPid, Pes(stale, {.unbounded = true}));
  // The first segment ends in the middle of a PES of length 0.
  const Bytes one = Join({Tables(ts), stale_pes[0]});
  // The second moves the metadata elsewhere: what the old PID carries is no metadata now.
  const Bytes two = Join({ts.Pat(), ts.Pmt(AudioAndMetadata(kMovedPid)), stale_pes[1], stale_pes[2],
                          Join(ts.PesPackets(kMetadataPid, Pes(TitleTag("not metadata")))),
                          Join(ts.PesPackets(kMovedPid, Pes(moved)))});
  // The third moves it back: the PES cut off by the move is gone, not completed.
  const Bytes three = Join({Tables(ts), Join(ts.PesPackets(kMetadataPid, Pes(back)))});
  TsId3Reader reader;
  EXPECT_TRUE(reader.Read(one).empty());
  EXPECT_EQ(reader.Read(two), std::vector<Id3Tag>{moved});
  EXPECT_EQ(reader.Read(three), std::vector<Id3Tag>{back});
}

TEST(TsId3Reader, APesOfLengthZeroEndsAtTheNextUnitStartOnItsPid) {
  TsWriter ts;
  const Bytes first = TitleTag(std::string(500, '1')), second = TitleTag("2"), third = TitleTag("3");
  const Bytes one =
      Join({Tables(ts), Join(ts.PesPackets(kMetadataPid, Pes(first, {.unbounded = true}))),
            // A unit start on another PID ends nothing.
            Join(AudioPackets(ts, 2)), Join(ts.PesPackets(kMetadataPid, Pes(second, {.unbounded = true})))});
  const Bytes two = Join({Join(AudioPackets(ts, 1)), Join(ts.PesPackets(kMetadataPid, Pes(third)))});
  TsId3Reader reader;
  EXPECT_EQ(reader.Read(one), std::vector<Id3Tag>{first});  // the second may go on
  EXPECT_EQ(reader.Read(two), (std::vector<Id3Tag>{second, third}));
}

TEST(TsId3Reader, WhatIsNoTagOfTheMetadataStreamIsPassedOver) {
  const Bytes tag = TitleTag("kept");
  struct Case {
    const char* what;
    std::function<std::vector<Bytes>(TsWriter&)> packets;
  };
  const std::vector<Case> cases = {
      {"a payload that is no ID3 tag",
       [](TsWriter& ts) { return ts.PesPackets(kMetadataPid, Pes(Text("ID-3 is not ID3, nor is this"))); }},
      {"'ID3' without a whole header",
       [](TsWriter& ts) { return ts.PesPackets(kMetadataPid, Pes(Text("ID3\x04"))); }},
      {"a tag behind more than a cell header",
       [&](TsWriter& ts) {
         Bytes data = Text("123456");
         Append(data, tag);
         return ts.PesPackets(kMetadataPid, Pes(data));
       }},
      {"no PES start code",
       [&](TsWriter& ts) {
         Bytes pes = Pes(tag);
         pes[2] = 0x02;
         return ts.PesPackets(kMetadataPid, pes);
       }},
      {"a PES header longer than the PES",
       [&](TsWriter& ts) {
         Bytes pes = Pes(tag);
         pes[8] = 0xFF;
         return ts.PesPackets(kMetadataPid, pes);
       }},
      {"a tag on a stream of another type", [&](TsWriter& ts) { return ts.PesPackets(0x104, Pes(tag)); }},
      {"a PES cut short by the next one",
       [&](TsWriter& ts) {
         std::vector<Bytes> packets = ts.PesPackets(kMetadataPid, Pes(TitleTag(std::string(500, 'c'))));
         packets.pop_back();
         return packets;
       }},
      {"a continuation without a start",
       [&](TsWriter& ts) {
         std::vector<Bytes> packets = ts.PesPackets(kMetadataPid, Pes(TitleTag(std::string(500, 'c'))));
         packets.erase(packets.begin());
         return packets;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TsWriter ts;
    std::vector<ElementaryStream> streams = AudioAndMetadata();
    streams.push_back({0x06, 0x104});  // private data
    const Bytes segment =
        Join({ts.Pat(), ts.Pmt(streams), Join(c.packets(ts)), Join(ts.PesPackets(kMetadataPid, Pes(tag)))});
    TsId3Reader reader;
    EXPECT_EQ(reader.Read(segment), std::vector<Id3Tag>{tag});
  }
}

TEST(TsId3Reader, ATagOverTheLimitIsLeftOut) {
  struct Case {
    size_t size;
    bool kept;
  };
  for (const Case c : {Case{kMaxTimedTagBytes, true}, Case{kMaxTimedTagBytes + 1, false},
                       Case{kMaxTimedTagBytes + 300, false}, Case{3 * kMaxTimedTagBytes, false}}) {
    for (const bool cell_header : {false, true}) {
      SCOPED_TRACE(std::to_string(c.size) + (cell_header ? " bytes behind a cell header" : " bytes"));
      for (const size_t header_stuffing : {0, 250}) {  // 250: the largest PES header there can be
        SCOPED_TRACE("PES header stuffing " + std::to_string(header_stuffing));
        TsWriter ts;
        const Bytes big = TagOfSize(c.size), after = TitleTag("after");
        // Too large for a PES length: such a PES has length 0.
        const PesOptions options = {
            .cell_header = cell_header, .unbounded = true, .header_stuffing = header_stuffing};
        const Bytes segment = Join({Tables(ts), Join(ts.PesPackets(kMetadataPid, Pes(big, options))),
                                    Join(ts.PesPackets(kMetadataPid, Pes(after)))});
        TsId3Reader reader;
        const std::vector<Id3Tag> tags = reader.Read(segment);
        EXPECT_EQ(tags, (c.kept ? std::vector<Id3Tag>{big, after} : std::vector<Id3Tag>{after}));
      }
    }
  }
}

// A segment of three tags, and the offset at which each one's last packet ends.
struct Written {
  Bytes segment;
  std::vector<Bytes> tags;
  std::vector<size_t> ends;
};

Written ThreeTagSegment() {
  TsWriter ts;
  Written written;
  written.segment = Tables(ts);
  for (const std::string& title : {std::string("one"), std::string(300, '2'), std::string("three")}) {
    Append(written.segment, Join(AudioPackets(ts, 2)));
    written.tags.push_back(TitleTag(title));
    Append(written.segment, Join(ts.PesPackets(kMetadataPid, Pes(written.tags.back()), {150})));
    written.ends.push_back(written.segment.size());
  }
  return written;
}

TEST(TsId3Reader, ACutSegmentGivesTheTagsOfItsWholePackets) {
  const Written written = ThreeTagSegment();
  for (size_t cut = 0; cut <= written.segment.size(); ++cut) {
    std::vector<Id3Tag> expected;
    for (size_t i = 0; i < written.tags.size(); ++i)
      if (written.ends[i] <= cut) expected.push_back(written.tags[i]);
    TsId3Reader reader;
    ASSERT_EQ(reader.Read(std::span(written.segment).first(cut)), expected) << "cut at " << cut;
  }
}

TEST(TsId3Reader, DamagedSegmentsGiveFewerTagsAndNoOtherOnes) {
  const Written written = ThreeTagSegment();
  struct Case {
    const char* what;
    size_t at;  // where in the segment
    uint8_t value;
    std::vector<size_t> kept;  // which tags are still found
  };
  const size_t pmt = kPacket;
  const std::vector<Case> cases = {
      {"lost sync before the second tag", written.ends[0], 0x46, {0}},
      {"PAT section length past the packet", 6, 0xBF, {0, 1, 2}},  // the section ends with the packet
      {"PAT of another table", 5, 0x42, {}},
      {"PMT section length of 0", pmt + 7, 0x00, {}},
      {"program info length past the section", pmt + 15, 0xFF, {}},
      {"elementary stream info length past the section", pmt + 5 + 12 + 17 + 4, 0xFF, {}},
      {"adaptation field length 255 in the second tag's last packet",
       written.ends[1] - kPacket + 4,
       0xFF,
       {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes segment = written.segment;
    segment[c.at] = c.value;
    std::vector<Id3Tag> expected;
    for (const size_t i : c.kept) expected.push_back(written.tags[i]);
    TsId3Reader reader;
    EXPECT_EQ(reader.Read(segment), expected);
  }

  // Random damage anywhere: never a tag that was not written.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes segment = written.segment;
    const int hits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < hits; ++i) segment[random() % segment.size()] = static_cast<uint8_t>(random());
    TsId3Reader reader;
    for (int read = 0; read < 2; ++read) {
      for (const Id3Tag& tag : reader.Read(segment)) {
        ASSERT_TRUE(tag.size() >= 10 && std::memcmp(tag.data(), "ID3", 3) == 0);
        ASSERT_LE(tag.size(), kMaxTimedTagBytes);
      }
    }
  }
}

// ---- ISO BMFF boxes ----

Bytes Box(std::string_view type, const Bytes& payload) {
  Bytes out;
  AppendBig(out, 8 + payload.size(), 4);
  Append(out, type);
  Append(out, payload);
  return out;
}

// With the size in a 64-bit largesize field.
Bytes LargeBox(std::string_view type, const Bytes& payload) {
  Bytes out = {0, 0, 0, 1};
  Append(out, type);
  AppendBig(out, 16 + payload.size(), 8);
  Append(out, payload);
  return out;
}

// Of size 0: it runs to the end of the segment.
Bytes LastBox(std::string_view type, const Bytes& payload) {
  Bytes out = {0, 0, 0, 0};
  Append(out, type);
  Append(out, payload);
  return out;
}

constexpr std::string_view kAomScheme = "https://aomedia.org/emsg/ID3";
constexpr std::string_view kAppleScheme = "https://developer.apple.com/streaming/emsg-id3";

// The payload of an emsg box: version 0 (relative time, strings first) or 1 (absolute
// time, strings after the numbers).
Bytes EmsgPayload(int version, std::string_view scheme, const Bytes& message, std::string_view value = "") {
  Bytes out = {static_cast<uint8_t>(version), 0, 0, 0};
  const auto strings = [&] {
    Append(out, scheme);
    out.push_back(0);
    Append(out, value);
    out.push_back(0);
  };
  if (version == 0) {
    strings();
    AppendBig(out, 90000, 4);       // timescale
    AppendBig(out, 4500, 4);        // presentation_time_delta
    AppendBig(out, 0xFFFFFFFF, 4);  // event_duration
    AppendBig(out, 17, 4);          // id
  } else {
    AppendBig(out, 48000, 4);
    AppendBig(out, 0x123456789A, 8);
    AppendBig(out, 0, 4);
    AppendBig(out, 18, 4);
    strings();
  }
  Append(out, message);
  return out;
}

Bytes Emsg(int version, std::string_view scheme, const Bytes& message, std::string_view value = "") {
  return Box("emsg", EmsgPayload(version, scheme, message, value));
}

Bytes Styp() { return Box("styp", Text("msdh\0\0\0\0msdhmsix")); }
Bytes Moof() { return Box("moof", Join({Box("mfhd", Bytes(8, 0)), Box("traf", Box("tfhd", Bytes(8, 0)))})); }
Bytes Mdat() { return Box("mdat", Bytes(300, 0x21)); }

TEST(Id3InEmsg, Versions0And1AmongOtherBoxes) {
  const Bytes one = TitleTag("one"), two = TitleTag("two"), three = TitleTag(std::string(1000, '3'));
  const Bytes segment = Join({Styp(), Emsg(0, kAomScheme, one, "value"), Box("prft", Bytes(20, 0)),
                              Emsg(1, kAppleScheme, two), Emsg(1, kAomScheme, three), Moof(), Mdat()});
  EXPECT_EQ(Id3InEmsg(segment), (std::vector<Id3Tag>{one, two, three}));
}

TEST(Id3InEmsg, BoxesWithA64BitSizeAndBoxesToTheEnd) {
  const Bytes one = TitleTag("one"), two = TitleTag("two"), three = TitleTag("three");
  const Bytes segment =
      Join({Styp(), LargeBox("emsg", EmsgPayload(1, kAomScheme, one)), LargeBox("free", Bytes(40, 0)),
            Emsg(0, kAppleScheme, two), Moof(), LastBox("emsg", EmsgPayload(0, kAomScheme, three))});
  EXPECT_EQ(Id3InEmsg(segment), (std::vector<Id3Tag>{one, two, three}));
  // An mdat to the end after the boxes.
  EXPECT_EQ(Id3InEmsg(Join({Emsg(1, kAomScheme, one), Moof(), LastBox("mdat", Bytes(500, 0x49))})),
            std::vector<Id3Tag>{one});
}

TEST(Id3InEmsg, OnlyTheId3SchemesAndTagsAreKept) {
  const Bytes tag = TitleTag("tag"), largest = TagOfSize(kMaxTimedTagBytes);
  struct Case {
    const char* what;
    Bytes box;
    Bytes kept = {};  // the tag found, if any
  };
  const std::vector<Case> cases = {
      {"SCTE-35", Emsg(1, "urn:scte:scte35:2013:bin", tag)},
      {"a longer scheme", Emsg(0, "https://aomedia.org/emsg/ID3/x", tag)},
      {"a shorter scheme", Emsg(0, "https://aomedia.org/emsg/ID", tag)},
      {"the scheme in other case", Emsg(1, "https://aomedia.org/emsg/id3", tag)},
      {"the scheme as the value", Emsg(1, "urn:other", tag, kAomScheme)},
      {"version 2", Box("emsg",
                        [&] {
                          Bytes payload = EmsgPayload(1, kAomScheme, tag);
                          payload[0] = 2;
                          return payload;
                        }())},
      {"a message that is no tag", Emsg(1, kAomScheme, Text("StreamTitle='x';"))},
      {"an empty message", Emsg(0, kAomScheme, {})},
      {"inside a moof", Box("moof", Emsg(1, kAomScheme, tag))},
      {"a box of another type", Box("emsG", EmsgPayload(1, kAomScheme, tag))},
      {"a tag of the largest size", Emsg(1, kAomScheme, largest), largest},
      {"a tag over the largest size", Emsg(1, kAomScheme, TagOfSize(kMaxTimedTagBytes + 1))},
  };
  const Bytes last = TitleTag("last");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Id3Tag> expected;
    if (!c.kept.empty()) expected.push_back(c.kept);
    expected.push_back(last);
    EXPECT_EQ(Id3InEmsg(Join({Styp(), c.box, Emsg(1, kAomScheme, last), Moof()})), expected);
  }
}

TEST(Id3InEmsg, CutOrDamagedBoxes) {
  const Bytes one = TitleTag("one"), two = TitleTag("two");
  // A segment cut anywhere gives the tags of the boxes that are whole.
  std::vector<Bytes> boxes = {Styp(), Emsg(0, kAomScheme, one),
                              LargeBox("emsg", EmsgPayload(1, kAppleScheme, two)), Moof(), Mdat()};
  const Bytes segment = Join(boxes);
  const size_t first_end = boxes[0].size() + boxes[1].size(), second_end = first_end + boxes[2].size();
  for (size_t cut = 0; cut <= segment.size(); ++cut) {
    std::vector<Id3Tag> expected;
    if (cut >= first_end) expected.push_back(one);
    if (cut >= second_end) expected.push_back(two);
    ASSERT_EQ(Id3InEmsg(std::span(segment).first(cut)), expected) << "cut at " << cut;
  }

  // An emsg whose fields do not fit in its box is passed over; the boxes after it are read.
  struct Case {
    const char* what;
    Bytes payload;
  };
  const std::vector<Case> broken = {
      {"version 0 with no end to the scheme", Bytes{0, 0, 0, 0, 'h', 't', 't', 'p'}},
      {"version 0 with no end to the value",
       [] {
         Bytes p = {0, 0, 0, 0};
         Append(p, kAomScheme);
         Append(p, Bytes{0, 'v'});
         return p;
       }()},
      {"version 0 without its numbers",
       [] {
         Bytes p = {0, 0, 0, 0};
         Append(p, kAomScheme);
         Append(p, Bytes{0, 0, 1, 2, 3});
         return p;
       }()},
      {"version 1 without its numbers", Bytes{1, 0, 0, 0, 0, 0, 0xBB, 0x80}},
      {"version 1 with no end to the scheme",
       [] {
         Bytes p(24, 0);
         p[0] = 1;
         Append(p, kAomScheme);
         return p;
       }()},
      {"nothing but a version", Bytes{1}},
  };
  for (const Case& c : broken) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Id3InEmsg(Join({Styp(), Box("emsg", c.payload), Emsg(1, kAomScheme, one)})),
              std::vector<Id3Tag>{one});
  }

  // Sizes that cannot be: the boxes before them count, nothing after.
  const Bytes good = Emsg(0, kAomScheme, one);
  for (const Bytes& bad :
       {Bytes{0, 0, 0, 7, 'f', 'r', 'e', 'e'},                          // smaller than its header
        Bytes{0, 0, 0x10, 0, 'f', 'r', 'e', 'e', 0},                    // past the end
        Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 8},  // largesize below 16
        Bytes{0, 0, 0, 1, 'e', 'm', 's', 'g', 0xFF, 0, 0, 0, 0, 0, 0, 0},
        Bytes{0, 0, 0, 1, 'e', 'm', 's', 'g', 0, 0}}) {
    EXPECT_EQ(Id3InEmsg(Join({good, bad, good})), std::vector<Id3Tag>{one});
  }
}

// ---- Segments from FFmpeg's muxers ----

std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Id3Tag ToTag(const std::string& text) { return Id3Tag(text.begin(), text.end()); }

TEST(SegmentMetadata, TheSegmentsOfRealMuxers) {
  test::ToneLoop loop({.segment_seconds = 1.0, .loop_segments = 2});
  const int64_t samples = loop.segment_samples();
  const std::vector<std::vector<test::TimedTag>> timed = {
      {{0, ToText(TitleTag("first"))}, {samples / 2, ToText(TitleTag(std::string(700, 'm')))}},
      {},
      {{0, ToText(TitleTag("third"))}, {samples - 1, ToText(TitleTag("at the end"))}},
  };
  test::TsSegmenter ts(loop.sample_rate(), loop.parameters().channels, loop.extradata(), 900000);
  test::Fmp4Segmenter mp4(loop.sample_rate(), loop.parameters().channels, loop.extradata());
  EXPECT_TRUE(Id3InEmsg(std::span(reinterpret_cast<const uint8_t*>(mp4.init_segment().data()),
                                  mp4.init_segment().size()))
                  .empty());
  TsId3Reader reader;
  for (size_t index = 0; index < timed.size(); ++index) {
    SCOPED_TRACE("segment " + std::to_string(index));
    std::vector<Id3Tag> expected;
    for (const test::TimedTag& tag : timed[index]) expected.push_back(ToTag(tag.id3));
    const auto first_sample = static_cast<int64_t>(index) * samples;
    const std::string ts_segment =
        ts.Mux(loop.segment(static_cast<int64_t>(index)), first_sample, timed[index]);
    ASSERT_EQ(ts_segment.size() % kPacket, 0u);
    EXPECT_EQ(reader.Read(std::span(reinterpret_cast<const uint8_t*>(ts_segment.data()), ts_segment.size())),
              expected);
    const std::string mp4_segment =
        mp4.Mux(loop.segment(static_cast<int64_t>(index)), first_sample, timed[index]);
    EXPECT_EQ(Id3InEmsg(std::span(reinterpret_cast<const uint8_t*>(mp4_segment.data()), mp4_segment.size())),
              expected);
  }
}

}  // namespace
}  // namespace sonavire::hls
