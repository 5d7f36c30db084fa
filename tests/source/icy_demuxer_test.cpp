// The ICY de-interleaver against streams built byte by byte, fed in every chunking that
// has ever broken such parsers.

#include "source/icy_demuxer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace sonavire::engine {
namespace {

// What the de-interleaver reported, in order.
struct Recorder : IcySink {
  std::vector<uint8_t> audio;
  std::vector<std::string> metadata;
  bool empty_audio_span = false;

  void OnAudio(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) empty_audio_span = true;
    audio.insert(audio.end(), bytes.begin(), bytes.end());
  }
  void OnMetadata(std::string_view text) override { metadata.emplace_back(text); }
};

// A stream on the wire together with what a correct de-interleaver makes of it.
struct Wire {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> audio;
  std::vector<std::string> metadata;  // texts of the non-empty blocks
  std::vector<size_t> length_bytes;   // offsets of the length bytes in `bytes`
  std::vector<size_t> block_ends;     // offsets just past each metadata block
};

// Audio byte i of a stream: a pattern that never lines up with the metaint.
uint8_t AudioByte(size_t i) { return static_cast<uint8_t>((i * 7 + 3) % 251); }

// One metadata block as sent: `raw` padded with NULs to a multiple of 16, or left as it is
// when its size already is one (a block without any NUL).
std::string Block(std::string raw) {
  raw.resize((raw.size() + 15) / 16 * 16, '\0');
  return raw;
}

// `metaint` audio bytes, then a block, for each entry of `blocks` (an empty entry is a
// length byte of 0), then `tail` more audio bytes.
Wire BuildWire(size_t metaint, const std::vector<std::string>& blocks, size_t tail) {
  Wire wire;
  size_t audio_index = 0;
  auto add_audio = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t b = AudioByte(audio_index++);
      wire.bytes.push_back(b);
      wire.audio.push_back(b);
    }
  };
  for (const std::string& block : blocks) {
    add_audio(metaint);
    EXPECT_EQ(block.size() % 16, 0u);
    EXPECT_LE(block.size(), IcyDemuxer::kMaxBlock);
    wire.length_bytes.push_back(wire.bytes.size());
    wire.bytes.push_back(static_cast<uint8_t>(block.size() / 16));
    wire.bytes.insert(wire.bytes.end(), block.begin(), block.end());
    wire.block_ends.push_back(wire.bytes.size());
    if (!block.empty()) wire.metadata.push_back(block.substr(0, block.find('\0')));
  }
  add_audio(tail);
  return wire;
}

// Feeds bytes[cuts[i], cuts[i+1]) one after another (cuts sorted, outside cuts ignored).
Recorder FeedCut(int32_t metaint, const std::vector<uint8_t>& bytes, std::vector<size_t> cuts) {
  cuts.push_back(0);
  cuts.push_back(bytes.size());
  std::sort(cuts.begin(), cuts.end());
  Recorder recorder;
  IcyDemuxer demuxer(metaint);
  const std::span<const uint8_t> all(bytes);
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const size_t from = std::min(cuts[i], bytes.size());
    const size_t to = std::min(cuts[i + 1], bytes.size());
    demuxer.Feed(all.subspan(from, to - from), recorder);
  }
  return recorder;
}

struct Chunking {
  const char* name;
  std::function<std::vector<size_t>(const Wire&)> cuts;
};

std::vector<size_t> Every(size_t step, size_t size) {
  std::vector<size_t> cuts;
  for (size_t at = step; at < size; at += step) cuts.push_back(at);
  return cuts;
}

const std::vector<Chunking>& Chunkings() {
  static const std::vector<Chunking> chunkings = {
      {"one read", [](const Wire&) { return std::vector<size_t>{}; }},
      {"1-byte reads", [](const Wire& w) { return Every(1, w.bytes.size()); }},
      {"2-byte reads", [](const Wire& w) { return Every(2, w.bytes.size()); }},
      {"17-byte reads", [](const Wire& w) { return Every(17, w.bytes.size()); }},
      {"split after each length byte",
       [](const Wire& w) {
         std::vector<size_t> cuts;
         for (size_t at : w.length_bytes) cuts.push_back(at + 1);
         return cuts;
       }},
      {"split on each metaint boundary (before the length byte)",
       [](const Wire& w) { return w.length_bytes; }},
      {"each metadata block a read of its own",
       [](const Wire& w) {
         std::vector<size_t> cuts;
         for (size_t i = 0; i < w.length_bytes.size(); ++i) {
           cuts.push_back(w.length_bytes[i] + 1);
           cuts.push_back(w.block_ends[i]);
         }
         return cuts;
       }},
      {"length byte and block together in a read",
       [](const Wire& w) {
         std::vector<size_t> cuts = w.length_bytes;
         cuts.insert(cuts.end(), w.block_ends.begin(), w.block_ends.end());
         return cuts;
       }},
      {"split in the middle of each block",
       [](const Wire& w) {
         std::vector<size_t> cuts;
         for (size_t i = 0; i < w.length_bytes.size(); ++i)
           cuts.push_back((w.length_bytes[i] + 1 + w.block_ends[i]) / 2);
         return cuts;
       }},
      {"random reads",
       [](const Wire& w) {
         std::mt19937 random(12345);
         std::vector<size_t> cuts;
         for (size_t at = 0; at < w.bytes.size();) {
           at += 1 + random() % 40;
           cuts.push_back(at);
         }
         return cuts;
       }},
  };
  return chunkings;
}

struct StreamCase {
  const char* name;
  int32_t metaint;
  std::vector<std::string> blocks;
  size_t tail;
};

const std::vector<StreamCase>& StreamCases() {
  static const std::vector<StreamCase> cases = {
      {"titles, a zero-length block between them",
       16,
       {Block("StreamTitle='One';"), "", Block("StreamTitle='Two';StreamUrl='';")},
       5},
      {"zero-length blocks only", 10, {"", "", ""}, 3},
      {"metaint 1", 1, {Block("StreamTitle='A';"), "", Block("B"), "", ""}, 1},
      {"255 x 16 bytes without a NUL", 32, {std::string(IcyDemuxer::kMaxBlock, 'x'), Block("after")}, 8},
      {"NUL inside the block ends the text", 8, {Block(std::string("left\0right", 10))}, 0},
      {"block of NULs only", 8, {std::string(16, '\0')}, 4},
      {"block ends exactly at the end of the data", 12, {Block("StreamTitle='End';")}, 0},
      {"metaint larger than the data", INT32_MAX, {}, 300},
  };
  return cases;
}

TEST(IcyDemuxer, EveryChunkingGivesTheSameAudioAndTitles) {
  for (const StreamCase& stream : StreamCases()) {
    const Wire wire =
        BuildWire(static_cast<size_t>(std::min(stream.metaint, 1 << 20)), stream.blocks, stream.tail);
    for (const Chunking& chunking : Chunkings()) {
      SCOPED_TRACE(std::string(stream.name) + " / " + chunking.name);
      const Recorder got = FeedCut(stream.metaint, wire.bytes, chunking.cuts(wire));
      EXPECT_EQ(got.audio, wire.audio);
      EXPECT_EQ(got.metadata, wire.metadata);
      EXPECT_FALSE(got.empty_audio_span);
    }
  }
}

TEST(IcyDemuxer, AnySingleOrDoubleCutGivesTheSameResult) {
  const Wire wire = BuildWire(5, {Block("StreamTitle='x';"), "", Block("y")}, 2);
  for (size_t a = 0; a <= wire.bytes.size(); ++a) {
    for (size_t b = a; b <= wire.bytes.size(); ++b) {
      const Recorder got = FeedCut(5, wire.bytes, {a, b});
      ASSERT_EQ(got.audio, wire.audio) << "cuts at " << a << " and " << b;
      ASSERT_EQ(got.metadata, wire.metadata) << "cuts at " << a << " and " << b;
    }
  }
}

TEST(IcyDemuxer, ReportsPiecesInStreamOrder) {
  // Audio before a block must reach the sink before the block, and audio after it after.
  struct Ordered : IcySink {
    std::string log;
    void OnAudio(std::span<const uint8_t> bytes) override { log.append(bytes.begin(), bytes.end()); }
    void OnMetadata(std::string_view text) override { log += "[" + std::string(text) + "]"; }
  } sink;
  IcyDemuxer demuxer(3);
  const std::string wire = std::string("abc") + '\x01' + Block("T") + "def" + '\x00' + "gh";
  demuxer.Feed(std::span(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()), sink);
  EXPECT_EQ(sink.log, "abc[T]defgh");
}

TEST(IcyDemuxer, UnfinishedBlockIsNotReported) {
  const Wire wire = BuildWire(4, {Block("StreamTitle='Cut';")}, 0);
  for (size_t keep = wire.length_bytes[0]; keep < wire.bytes.size(); ++keep) {
    const std::vector<uint8_t> truncated(wire.bytes.begin(),
                                         wire.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    const Recorder got = FeedCut(4, truncated, Every(1, truncated.size()));
    EXPECT_TRUE(got.metadata.empty()) << "after " << keep << " bytes";
    EXPECT_EQ(got.audio, wire.audio);
  }
}

TEST(IcyDemuxer, WithoutMetaintEveryByteIsAudio) {
  // Bytes that would be length bytes and blocks with a metaint must pass through as audio.
  const Wire wire = BuildWire(4, {Block("StreamTitle='No';"), ""}, 3);
  for (int32_t metaint : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(metaint);
    for (const Chunking& chunking : Chunkings()) {
      const Recorder got = FeedCut(metaint, wire.bytes, chunking.cuts(wire));
      EXPECT_EQ(got.audio, wire.bytes) << chunking.name;
      EXPECT_TRUE(got.metadata.empty());
      EXPECT_FALSE(got.empty_audio_span);
    }
    EXPECT_EQ(IcyDemuxer(metaint).metaint(), 0);
  }
}

TEST(IcyDemuxer, LongStreamKeepsItsRhythm) {
  // Many intervals of a realistic size: an off-by-one anywhere drifts and garbles titles.
  std::vector<std::string> blocks;
  for (int i = 0; i < 200; ++i)
    blocks.push_back(i % 3 == 0 ? "" : Block("StreamTitle='Song " + std::to_string(i) + "';"));
  const Wire wire = BuildWire(8192, blocks, 100);
  const Recorder got = FeedCut(8192, wire.bytes, Every(4096 + 13, wire.bytes.size()));
  EXPECT_EQ(got.metadata, wire.metadata);
  EXPECT_EQ(got.audio, wire.audio);
}

TEST(ParseIcyMetaint, AcceptsOnlyPositiveDecimalNumbersThatFit) {
  const struct {
    const char* value;
    int32_t expected;
  } cases[] = {
      {"8192", 8192},
      {"16000", 16000},
      {"1", 1},
      {" 8192 ", 8192},
      {"\t32768\t", 32768},
      {"00016", 16},
      {"2147483647", INT32_MAX},
      {"2147483648", 0},
      {"4294967312", 0},              // 2^32 + 16: must not wrap to 16
      {"1180591620717411303424", 0},  // 2^70
      {"0", 0},
      {"000", 0},
      {"-1", 0},
      {"-8192", 0},
      {"+8192", 0},
      {"abc", 0},
      {"8192abc", 0},
      {"81 92", 0},
      {"0x2000", 0},
      {"8e3", 0},
      {"8192.0", 0},
      {"", 0},
      {"   ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIcyMetaint(c.value), c.expected) << '"' << c.value << '"';
}

}  // namespace
}  // namespace sonavire::engine
