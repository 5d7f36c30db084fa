// Fuzz target for the titles of chained Ogg streams: one stream, fed in the chunking the
// input picks, must give the same titles as the stream fed whole, each well formed and
// standing at a position inside what was fed, in order; a skipped stretch (a gap in the
// positions) never gives a title inside the bytes that were not fed.
//
// Input: [chunk count] [chunk sizes...] [gap selector] [stream...]
//  - chunk count % 17 sizes follow, one byte each, used in turn until the stream is gone:
//    0 feeds an empty span, 255 feeds all that is left; no sizes feeds it at once;
//  - gap selector: 0 none; otherwise the stretch of selector * 37 bytes from the middle
//    of the stream on is left out of the chunked feed (and the whole feed is compared
//    only when there is no gap).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "source/ogg_titles.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::engine::OggTitle;
using sonavire::engine::OggTitleScanner;
using sonavire::fuzz::ByteReader;

void CheckWellFormed(const std::vector<OggTitle>& titles, uint64_t fed_end) {
  uint64_t last = 0;
  for (const OggTitle& title : titles) {
    const std::string_view text = title.text;
    FUZZ_CHECK(text.starts_with("StreamTitle='") && text.ends_with("';"));
    // Artist, " - " and title, each cut at the field limit.
    FUZZ_CHECK(text.size() <= 15 + 2 * OggTitleScanner::kMaxFieldBytes + 3);
    FUZZ_CHECK(title.position >= last);
    FUZZ_CHECK(title.position < fed_end);
    last = title.position;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in({data, size});
  const std::span<const uint8_t> chunk_sizes = in.Bytes(in.Byte() % 17);
  const size_t gap = size_t{in.Byte()} * 37;
  const std::span<const uint8_t> stream = in.Rest();

  OggTitleScanner whole;
  const std::vector<OggTitle> expected = whole.Feed(stream, 0);
  CheckWellFormed(expected, stream.size());

  const size_t gap_from = stream.size() / 2;
  const size_t gap_to = std::min(stream.size(), gap_from + gap);
  OggTitleScanner chunked;
  std::vector<OggTitle> found;
  size_t at = 0, next = 0, fed_this_round = 0;
  while (at < stream.size()) {
    if (gap > 0 && at >= gap_from && at < gap_to) at = gap_to;
    if (at >= stream.size()) break;
    size_t n = stream.size() - at;
    if (!chunk_sizes.empty()) {
      const uint8_t wanted = chunk_sizes[next];
      if (wanted != 255) n = std::min<size_t>(wanted, n);
      if (++next == chunk_sizes.size()) {
        next = 0;
        if (fed_this_round == 0 && n == 0) n = stream.size() - at;  // sizes all zero
        fed_this_round = 0;
      }
    }
    if (gap > 0 && at < gap_from) n = std::min(n, gap_from - at);
    for (OggTitle& title : chunked.Feed(stream.subspan(at, n), at)) {
      // Nothing stands inside bytes that were left out.
      FUZZ_CHECK(gap == 0 || title.position < gap_from || title.position >= gap_to);
      found.push_back(std::move(title));
    }
    at += n;
    fed_this_round += n;
  }
  CheckWellFormed(found, stream.size());
  if (gap == 0) {
    FUZZ_CHECK(found == expected);
    FUZZ_CHECK(chunked.active() == whole.active());
  }
  return 0;
}
