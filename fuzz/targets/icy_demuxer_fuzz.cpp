// Fuzz target for the ICY de-interleaver: one body, fed in the chunking the input picks,
// must split exactly as a plain whole-body reference splits it.
//
// Input: [metaint selector] [chunk count] [chunk sizes...] [body...]
//  - selector 0x00..0xEF: metaint 1..240; 0xF0: 0; 0xF1: -1; 0xF2: INT32_MIN;
//    0xF3: INT32_MAX; 0xF4..0xFF: two more bytes, little-endian, give metaint 1..65536;
//  - chunk count % 17 sizes follow, one byte each, used in turn until the body is gone:
//    0 feeds an empty span, 255 feeds all that is left; no sizes feeds the body at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/icy_demuxer.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::engine::IcyDemuxer;
using sonavire::engine::IcySink;
using sonavire::fuzz::ByteReader;

struct Split {
  std::vector<uint8_t> audio;
  std::vector<std::string> metadata;
};

// The body split in one pass over the whole of it, written straight from the framing:
// metaint audio bytes, a length byte L, L*16 block bytes, and again. A block cut off by
// the end of the body was never completed, so it is not reported.
Split ReferenceSplit(int32_t metaint, std::span<const uint8_t> body) {
  Split split;
  if (metaint <= 0) {
    split.audio.assign(body.begin(), body.end());
    return split;
  }
  const size_t interval = static_cast<size_t>(metaint);
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t audio = std::min(interval, body.size() - pos);
    split.audio.insert(split.audio.end(), body.begin() + pos, body.begin() + pos + audio);
    pos += audio;
    if (pos == body.size()) break;
    const size_t length = size_t{body[pos]} * 16;
    ++pos;
    if (length == 0) continue;
    if (body.size() - pos < length) break;
    std::string block(reinterpret_cast<const char*>(body.data() + pos), length);
    pos += length;
    const size_t nul = block.find('\0');
    if (nul != std::string::npos) block.resize(nul);
    split.metadata.push_back(std::move(block));
  }
  return split;
}

class RecordingSink final : public IcySink {
 public:
  void OnAudio(std::span<const uint8_t> audio) override {
    FUZZ_CHECK(!audio.empty());
    split.audio.insert(split.audio.end(), audio.begin(), audio.end());
  }
  void OnMetadata(std::string_view text) override {
    FUZZ_CHECK(text.size() <= IcyDemuxer::kMaxBlock);
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    split.metadata.emplace_back(text);
  }

  Split split;
};

int32_t TakeMetaint(ByteReader& in) {
  const uint8_t selector = in.Byte();
  if (selector < 0xF0) return int32_t{selector} + 1;
  switch (selector) {
    case 0xF0:
      return 0;
    case 0xF1:
      return -1;
    case 0xF2:
      return std::numeric_limits<int32_t>::min();
    case 0xF3:
      return std::numeric_limits<int32_t>::max();
    default:
      break;
  }
  const int32_t low = in.Byte();
  const int32_t high = in.Byte();
  return low + high * 256 + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  const int32_t metaint = TakeMetaint(in);
  const std::span<const uint8_t> chunk_sizes = in.Bytes(in.Byte() % 17);
  const std::span<const uint8_t> body = in.Rest();

  IcyDemuxer demuxer(metaint);
  FUZZ_CHECK(demuxer.metaint() == std::max(metaint, 0));
  RecordingSink sink;
  std::span<const uint8_t> left = body;
  if (chunk_sizes.empty()) {
    demuxer.Feed(left, sink);
  } else {
    size_t next = 0;
    size_t fed_this_round = 0;
    while (!left.empty()) {
      const uint8_t wanted = chunk_sizes[next];
      const size_t n = wanted == 255 ? left.size() : std::min<size_t>(wanted, left.size());
      demuxer.Feed(left.first(n), sink);
      left = left.subspan(n);
      fed_this_round += n;
      if (++next == chunk_sizes.size()) {
        next = 0;
        // Sizes that are all zero would never finish: feed the rest in one go.
        if (fed_this_round == 0) {
          demuxer.Feed(left, sink);
          left = {};
        }
        fed_this_round = 0;
      }
    }
  }
  // A trailing empty feed changes nothing.
  demuxer.Feed({}, sink);

  const Split expected = ReferenceSplit(metaint, body);
  FUZZ_CHECK(sink.split.audio == expected.audio);
  FUZZ_CHECK(sink.split.metadata == expected.metadata);
  return 0;
}
