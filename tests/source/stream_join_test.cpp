// Joining a stream's connections: what a new connection repeats of the tail is dropped,
// whatever the chunking; what does not repeat goes on as it came.
#include "source/stream_join.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace sonavire::engine {
namespace {

// Bytes of a "broadcast" that never repeats itself within the test's lengths.
std::vector<uint8_t> Broadcast(size_t from, size_t to) {
  std::vector<uint8_t> bytes;
  for (size_t i = from; i < to; ++i) bytes.push_back(static_cast<uint8_t>((i * 2654435761u) >> 13));
  return bytes;
}

// Feeds bytes in pieces of `chunk` and collects what goes on.
std::vector<uint8_t> Feed(StreamJoin& join, const std::vector<uint8_t>& bytes, size_t chunk) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const size_t n = std::min(chunk, bytes.size() - at);
    const std::span<const uint8_t> passed = join.Accept(std::span<const uint8_t>(bytes).subspan(at, n));
    out.insert(out.end(), passed.begin(), passed.end());
  }
  return out;
}

TEST(StreamJoin, ARejoinThatRepeatsTheTailGoesOnExactlyWhereTheLastLeftOff) {
  struct Case {
    const char* what;
    size_t lost_at;      // the first connection delivered [0, lost_at)
    size_t rejoin_from;  // the second begins there (a burst of what came before)
    size_t chunk;
  };
  const Case cases[] = {
      {"a 3 s burst", 100'000, 52'000, 1460},
      {"byte by byte", 60'000, 30'000, 1},
      {"odd pieces", 200'000, 150'001, 4093},
      {"a repeat shorter than the probe", 50'000, 48'000, 700},
      {"no repeat: it starts where the last left off", 50'000, 50'000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamJoin join;
    join.BeginConnection();
    EXPECT_EQ(Feed(join, Broadcast(0, c.lost_at), c.chunk), Broadcast(0, c.lost_at));
    join.BeginConnection();
    const std::vector<uint8_t> out = Feed(join, Broadcast(c.rejoin_from, c.lost_at + 80'000), c.chunk);
    if (c.lost_at - c.rejoin_from >= StreamJoin::kProbeBytes) {
      EXPECT_EQ(out, Broadcast(c.lost_at, c.lost_at + 80'000));
      EXPECT_EQ(join.last_skipped(), c.lost_at - c.rejoin_from);
    } else {
      // Too short a repeat to recognise: everything goes on (a moment heard twice).
      EXPECT_EQ(out, Broadcast(c.rejoin_from, c.lost_at + 80'000));
      EXPECT_EQ(join.last_skipped(), 0u);
    }
  }
}

TEST(StreamJoin, WhatDoesNotRepeatGoesOnAsItCame) {
  StreamJoin join(64 * 1024);
  join.BeginConnection();
  Feed(join, Broadcast(0, 200'000), 1000);
  // After a long drop the burst begins before what the tail still holds.
  join.BeginConnection();
  const std::vector<uint8_t> late = Broadcast(90'000, 300'000);
  EXPECT_EQ(Feed(join, late, 1000), late);
  EXPECT_EQ(join.unmatched_joins(), 1u);
  // A server that repeats for a while, then jumps: the repeat goes, the rest stays.
  join.BeginConnection();
  std::vector<uint8_t> jumping = Broadcast(280'000, 290'000);
  const std::vector<uint8_t> elsewhere = Broadcast(900'000, 920'000);
  jumping.insert(jumping.end(), elsewhere.begin(), elsewhere.end());
  EXPECT_EQ(Feed(join, jumping, 512), elsewhere);
  EXPECT_EQ(join.last_skipped(), 10'000u);
  EXPECT_EQ(join.skipped(), 10'000u);
}

TEST(StreamJoin, TheFirstConnectionPassesEverythingAtOnce) {
  StreamJoin join;
  join.BeginConnection();
  const std::vector<uint8_t> bytes = Broadcast(0, 10);
  const std::span<const uint8_t> out = join.Accept(bytes);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), bytes);  // nothing held back
}

}  // namespace
}  // namespace sonavire::engine
