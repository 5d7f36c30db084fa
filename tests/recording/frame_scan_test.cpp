// The frame cutters on real encoded audio (the test station's tone encoder), checked
// against FFmpeg's demuxers, with junk, tags and cuts where a stream was joined.
#include "recording/frame_scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codec_cases.h"
#include "probe.h"
#include "test_station.h"

namespace sonavire::recording {
namespace {

using testing::CodecCase;
using testing::kCodecs;
using testing::Packet;
using testing::ProbePackets;
using testing::TempFolder;
using testing::WriteWhole;

// Opus gets 48000 because its encoder does not take 44100. The other codecs use 44100 and 128,
// which for MP3 means frames of 417 or 418 bytes.
std::vector<uint8_t> Tone(test::Codec codec, double seconds = 2.0) {
  const int rate = codec == test::Codec::OggOpus ? 48000 : 44100;
  return test::EncodeTone(codec, 440.0, seconds, rate, 2, codec == test::Codec::OggOpus ? 96 : 128);
}

// The file has no extension, so its content has to tell the demuxer what it is. The folder is
// removed on return, after the packets have been read.
std::vector<Packet> PacketsOf(const std::vector<uint8_t>& bytes) {
  TempFolder folder;
  WriteWhole(folder.path() / "stream", bytes);
  return ProbePackets(folder.path() / "stream");
}

// shift moves the offsets to where the same frames lie once that many bytes are put in front of
// the stream.
std::vector<Packet> AsPackets(const std::vector<Frame>& frames, uint64_t shift = 0) {
  std::vector<Packet> packets;
  for (const Frame& frame : frames) packets.push_back(Packet{frame.offset + shift, frame.size});
  return packets;
}

// Scans as a receiver would, with bytes arriving piece by piece and the undecided tail kept for
// the next scan. pending_at is the stream position of pending's first byte: after a scan that
// resolves 834 bytes, a frame at offset 0 of the next scan is recorded at 834. piece must not be
// 0, or the loop would not advance.
FrameScan ScanInPieces(Container container, const std::vector<uint8_t>& bytes, size_t piece) {
  FrameScan whole;
  std::vector<uint8_t> pending;
  size_t pending_at = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t end = std::min(bytes.size(), at + piece);
    pending.insert(pending.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                   bytes.begin() + static_cast<ptrdiff_t>(end));
    // Only the piece that reaches the end says so; otherwise a last frame with no successor would
    // stay undecided and be lost.
    const bool last = end == bytes.size();
    const FrameScan scan = ScanFrames(container, pending, last);
    for (const Frame& frame : scan.frames)
      whole.frames.push_back(Frame{frame.offset + pending_at, frame.size});
    // Just the resolved bytes go, so a frame split between pieces can be completed. pending_at
    // moves after the frames above were placed, since their offsets count from the old start.
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(scan.resolved));
    pending_at += scan.resolved;
  }
  whole.resolved = pending_at;
  return whole;
}

TEST(FrameScan, FindsTheFramesTheDemuxerFindsAndKnowsTheContainer) {
  for (const CodecCase& item : kCodecs) {
    SCOPED_TRACE(item.extension);
    const std::vector<uint8_t> stream = Tone(item.codec);
    EXPECT_EQ(DetectContainer(stream), item.container);
    // The stream is passed too because Vorbis and Opus share Container::Ogg and differ only in
    // what the pages hold.
    EXPECT_EQ(ExtensionOf(item.container, stream), item.extension);
    const FrameScan scan = ScanFrames(item.container, stream, true);
    ASSERT_GT(scan.frames.size(), 10u);
    EXPECT_EQ(scan.resolved, stream.size());
    // Frames and pages follow each other from the first byte to the last.
    size_t next = 0;
    for (const Frame& frame : scan.frames) {
      EXPECT_EQ(frame.offset, next);
      next = frame.offset + frame.size;
    }
    EXPECT_EQ(next, stream.size());
    // Ogg is left out because the cutter returns pages while the demuxer reports packets, and a
    // page can hold several.
    if (item.container != Container::Ogg) {
      EXPECT_EQ(AsPackets(scan.frames), PacketsOf(stream));
    }
  }
}

TEST(FrameScan, PieceByPieceFindsWhatOneScanFinds) {
  for (const CodecCase& item : kCodecs) {
    const std::vector<uint8_t> stream = Tone(item.codec, 1.0);
    const FrameScan whole = ScanFrames(item.container, stream, true);
    // Pieces of 1 and 7 split headers as well as frames. A piece of 1000 holds two 417-byte MP3
    // frames and ends inside the third, so a tail is carried over.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1000}, size_t{4096}}) {
      SCOPED_TRACE(std::string(item.extension) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(ScanInPieces(item.container, stream, piece).frames, whole.frames);
    }
  }
}

TEST(FrameScan, StepsOverJunkTagsAndAFrameCutWhereTheStreamWasJoined) {
  for (const CodecCase& item : kCodecs) {
    SCOPED_TRACE(item.extension);
    const std::vector<uint8_t> stream = Tone(item.codec);
    const std::vector<Frame> frames = ScanFrames(item.container, stream, true).frames;
    // Joined in the middle of frame 5: the first frame found is frame 6, where it is.
    const Frame& cut = frames[5];
    // Offsets found in joined count from this byte, so join is added back before comparing with
    // the full stream.
    const size_t join = cut.offset + cut.size / 2;
    std::vector<uint8_t> joined(stream.begin() + static_cast<ptrdiff_t>(join), stream.end());
    const std::vector<Frame> after = ScanFrames(item.container, joined, true).frames;
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().offset + join, frames[6].offset);
    // Six frames are gone: 0 to 4 lie before the join and 5 lost its first half.
    EXPECT_EQ(after.size(), frames.size() - 6);

    // Text, an ID3v2 tag with sync-like bytes inside, and a lone 0xFF before the stream.
    std::vector<uint8_t> dirty = {'h', 'e', 'l', 'l', 'o', 0xFF};
    // The tag's size field says 6, so the six bytes after the ten-byte header belong to it. They
    // start with FF FB 90 64, a valid MPEG header for a 417-byte frame, then FF F1, an ADTS sync;
    // a scanner that looked inside would report a false frame. With the 6 bytes of text before it,
    // shift is 22.
    const uint8_t tag[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 6, 0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xF1};
    dirty.insert(dirty.end(), std::begin(tag), std::end(tag));
    const size_t shift = dirty.size();
    dirty.insert(dirty.end(), stream.begin(), stream.end());
    EXPECT_EQ(AsPackets(ScanFrames(item.container, dirty, true).frames), AsPackets(frames, shift));
  }
}

TEST(FrameScan, AnOggPageWithABadChecksumIsJunk) {
  std::vector<uint8_t> stream = Tone(test::Codec::OggVorbis);
  const std::vector<Frame> pages = ScanFrames(Container::Ogg, stream, true).frames;
  ASSERT_GT(pages.size(), 4u);
  // One flipped bit in the page's last byte leaves its length alone but breaks the checksum. The
  // bytes stay in place, so the later pages keep their offsets and page 4 moves up to index 3.
  stream[pages[3].offset + pages[3].size - 1] ^= 0x01;
  const std::vector<Frame> found = ScanFrames(Container::Ogg, stream, true).frames;
  ASSERT_EQ(found.size(), pages.size() - 1);
  EXPECT_EQ(found[3], pages[4]);
  EXPECT_EQ(OggPageSize(std::span(stream).subspan(pages[3].offset)), 0u);
}

TEST(FrameScan, WithoutTheEndALastFrameWaitsForItsSuccessor) {
  for (const CodecCase& item : kCodecs) {
    SCOPED_TRACE(item.extension);
    const std::vector<uint8_t> stream = Tone(item.codec, 1.0);
    const std::vector<Frame> frames = ScanFrames(item.container, stream, true).frames;
    const Frame& last = frames.back();
    const FrameScan open = ScanFrames(item.container, stream, false);
    if (item.container == Container::Ogg) {
      EXPECT_EQ(open.frames.size(), frames.size());  // its checksum vouches for a page
    } else {
      EXPECT_EQ(open.frames.size(), frames.size() - 1);
      // The held-back frame is not resolved either; a caller that drops resolved bytes still has
      // it whole for the next scan.
      EXPECT_EQ(open.resolved, last.offset);
    }
    // Cut short: the partial frame is junk at the end, and waits without it.
    const std::vector<uint8_t> cut(stream.begin(),
                                   stream.begin() + static_cast<ptrdiff_t>(last.offset + last.size / 2));
    EXPECT_EQ(ScanFrames(item.container, cut, true).frames.size(), frames.size() - 1);
    // Unlike the whole last page above, half a page has no checksum to go by, so here Ogg waits at
    // the last offset too.
    EXPECT_EQ(ScanFrames(item.container, cut, false).resolved, last.offset);
  }
}

// Sizes come from the header bytes alone, with no frame body behind them; 0 means refused. MPEG-1
// layer III at 128k and 44.1k gives 144 * 128000 / 44100, cut to 417, and padding adds 1. The ADTS
// length is spread over bytes 3 to 5: 0x2E * 8 + (0x7F >> 5) = 368 + 3 = 371.
TEST(FrameScan, HeadersOnTheirOwnTerms) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    size_t mpeg;
    size_t adts;
  };
  const Case cases[] = {
      {"MPEG-1 layer III 128k 44.1k", {0xFF, 0xFB, 0x90, 0x64}, 417, 0},
      {"the same, padded", {0xFF, 0xFB, 0x92, 0x64}, 418, 0},
      {"MPEG-1 layer II 192k 48k", {0xFF, 0xFD, 0xA4, 0x00}, 576, 0},
      {"MPEG-1 layer I 32k 32k", {0xFF, 0xFF, 0x18, 0x00}, 48, 0},
      {"MPEG-2 layer III 64k 22.05k", {0xFF, 0xF3, 0x80, 0x00}, 208, 0},
      {"MPEG-2.5 layer III 8k 8k", {0xFF, 0xE3, 0x18, 0x00}, 72, 0},
      {"free format", {0xFF, 0xFB, 0x00, 0x64}, 0, 0},
      {"bit rate 15", {0xFF, 0xFB, 0xF0, 0x64}, 0, 0},
      {"sample rate 3", {0xFF, 0xFB, 0x9C, 0x64}, 0, 0},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x64}, 0, 0},
      {"reserved emphasis", {0xFF, 0xFB, 0x90, 0x66}, 0, 0},
      {"ADTS 371 bytes", {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, 0, 371},
      {"ADTS with CRC", {0xFF, 0xF0, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, 0, 371},
      {"ADTS no longer than its header", {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC}, 0, 0},
      {"ADTS sample rate 13", {0xFF, 0xF1, 0x74, 0x80, 0x2E, 0x7F, 0xFC}, 0, 0},
      {"header cut short", {0xFF, 0xFB, 0x90}, 0, 0},
  };
  // Both functions see each header, so a row also shows that one format is not taken for the
  // other: ADTS has zero layer bits, which MPEG reserves.
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(MpegFrameSize(item.header), item.mpeg);
    EXPECT_EQ(AdtsFrameSize(item.header), item.adts);
  }
}

TEST(FrameScan, DetectsNothingInTextOrSilence) {
  const std::string text = "#EXTM3U\n#EXT-X-VERSION:3\nsegment.ts\n";
  EXPECT_EQ(DetectContainer(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
            Container::Unknown);
  // Zeros hold no sync pattern, however many there are.
  EXPECT_EQ(DetectContainer(std::vector<uint8_t>(8192, 0)), Container::Unknown);
  EXPECT_EQ(ExtensionOf(Container::Unknown, {}), "");
}

TEST(FrameScan, OggHeaderPagesEndWithTheLastHeaderPacket) {
  for (const test::Codec codec : {test::Codec::OggVorbis, test::Codec::OggOpus}) {
    SCOPED_TRACE(test::CodecName(codec));
    const std::vector<uint8_t> stream = Tone(codec);
    const std::vector<Frame> pages = ScanFrames(Container::Ogg, stream, true).frames;
    const std::vector<uint8_t> headers = OggHeaderPages(stream);
    ASSERT_FALSE(headers.empty());
    // Whole pages, the first beginning the stream, and the next page holds audio (a
    // granule position past 0).
    size_t count = 0;
    while (count < pages.size() && pages[count].offset < headers.size()) ++count;
    // count is now the first page starting at or past the end of the headers. It must exist before
    // it is indexed, and its offset equalling headers.size() shows that the headers stop on a page
    // boundary.
    ASSERT_LT(count, pages.size());
    EXPECT_EQ(pages[count].offset, headers.size());
    EXPECT_TRUE(IsOggStreamStart(stream));
    EXPECT_FALSE(IsOggStreamStart(std::span(stream).subspan(pages[count].offset)));
    uint64_t granule = 0;
    // The granule position is the 8 bytes after "OggS", the version and the flags. memcpy copes
    // with any alignment, and byte order does not matter because the value is only compared with
    // 0.
    std::memcpy(&granule, stream.data() + pages[count].offset + 6, 8);
    EXPECT_NE(granule, 0u);
    // Not the stream's start: no header pages.
    EXPECT_TRUE(OggHeaderPages(std::span(stream).subspan(pages[count].offset)).empty());
  }
}

}  // namespace
}  // namespace sonavire::recording
