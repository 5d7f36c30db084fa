// The wait-free ring between one producer and one consumer: under two threads every
// element arrives exactly once and in order, across wrap-around, whatever the capacity
// and the sizes of the pieces on either side.

#include "base/spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace sonavire::engine {
namespace {

TEST(SpscRing, TwoThreadsPassACountingSequenceOnceAndInOrder) {
  struct Case {
    size_t capacity;
    size_t write_piece;  // largest piece the producer offers
    size_t read_piece;   // largest piece the consumer asks for
  };
  // Capacities of one, a prime, a power of two; pieces smaller and larger than the ring.
  for (const Case c :
       {Case{1, 3, 2}, Case{97, 13, 31}, Case{97, 250, 7}, Case{64, 64, 64}, Case{1000, 37, 1500}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", pieces " << c.write_piece << "/"
                                    << c.read_piece);
    constexpr uint32_t kTotal = 200'000;
    SpscRing<uint32_t> ring(c.capacity);
    std::atomic<bool> producer_done{false};
    std::thread producer([&] {
      std::vector<uint32_t> piece;
      uint32_t next = 0;
      for (size_t size = 1; next < kTotal; size = size * 5 % c.write_piece + 1) {
        piece.clear();
        for (uint32_t n = next; n < std::min<uint32_t>(kTotal, next + static_cast<uint32_t>(size)); ++n)
          piece.push_back(n);
        std::span<const uint32_t> left(piece);
        while (!left.empty()) {
          const size_t wrote = ring.Write(left);
          EXPECT_LE(wrote, c.capacity);
          left = left.subspan(wrote);
          if (wrote == 0) std::this_thread::yield();
        }
        next += static_cast<uint32_t>(piece.size());
      }
      producer_done.store(true);
    });
    std::vector<uint32_t> out(c.read_piece);
    uint32_t received = 0;
    size_t out_of_place = 0;
    for (size_t size = 1; !(producer_done.load() && ring.size() == 0); size = size * 3 % c.read_piece + 1) {
      EXPECT_LE(ring.size(), c.capacity);
      const size_t got = ring.Read(std::span<uint32_t>(out.data(), size));
      for (size_t i = 0; i < got; ++i, ++received) {
        if (out[i] != received && out_of_place++ == 0)
          ADD_FAILURE() << "element " << received << " came out as " << out[i];
      }
      if (got == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(out_of_place, 0u);
  }
}

TEST(SpscRing, SkipAndDiscardDropTheOldestAndFreeTheirRoom) {
  SpscRing<int> ring(5);
  EXPECT_EQ(ring.Write(std::vector<int>{1, 2, 3, 4, 5, 6, 7}), 5u);  // what fits
  EXPECT_EQ(ring.free_space(), 0u);
  EXPECT_EQ(ring.Skip(2), 2u);
  EXPECT_EQ(ring.free_space(), 2u);
  EXPECT_EQ(ring.Write(std::vector<int>{6, 7}), 2u);  // wraps around the end
  std::vector<int> out(10, 0);
  EXPECT_EQ(ring.Read(out), 5u);
  EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 5), (std::vector<int>{3, 4, 5, 6, 7}));
  EXPECT_EQ(ring.Write(std::vector<int>{8, 9, 10}), 3u);
  EXPECT_EQ(ring.Discard(), 3u);
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.Skip(4), 0u);  // nothing to drop
  EXPECT_EQ(ring.free_space(), 5u);
  EXPECT_EQ(ring.Read(out), 0u);
}

}  // namespace
}  // namespace sonavire::engine
