// The PCM queue between decoder and device: order kept across wrap-around, the producer
// held back while full and released by pops, clears and aborts, and the end of stream.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/pcm_queue.h"

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;

// Frames numbered n, n+1, ...: left sample n, right sample -n.
std::vector<float> Numbered(size_t first, size_t count) {
  std::vector<float> samples;
  for (size_t n = first; n < first + count; ++n) {
    samples.push_back(static_cast<float>(n));
    samples.push_back(-static_cast<float>(n));
  }
  return samples;
}

TEST(PcmQueue, ProducerWaitsWhileFullAndFramesArriveInOrder) {
  PcmQueue queue(100, 2);
  constexpr size_t kTotal = 10'000;
  std::thread producer([&] {
    // Pieces of odd sizes, larger than the queue too, so copies wrap around its end.
    size_t next = 0;
    for (size_t piece = 1; next < kTotal; piece = piece * 7 % 251 + 1) {
      const size_t count = std::min(piece, kTotal - next);
      ASSERT_TRUE(queue.Push(Numbered(next, count)));
      next += count;
    }
    queue.Finish();
  });
  std::vector<float> out(2 * 37);
  size_t expected = 0;
  size_t most_queued = 0;
  while (!queue.drained()) {
    most_queued = std::max(most_queued, queue.frames());
    const size_t got = queue.Pop(out);
    for (size_t i = 0; i < got; ++i, ++expected) {
      ASSERT_EQ(out[2 * i], static_cast<float>(expected));
      ASSERT_EQ(out[2 * i + 1], -static_cast<float>(expected));
    }
    if (got == 0) std::this_thread::sleep_for(100us);
  }
  producer.join();
  EXPECT_EQ(expected, kTotal);
  EXPECT_LE(most_queued, 100u);
}

TEST(PcmQueue, PopNeverWaitsAndTakesOnlyWholeFrames) {
  PcmQueue queue(10, 2);
  std::vector<float> out(5);  // room for two frames and a half
  EXPECT_EQ(queue.Pop(out), 0u);
  ASSERT_TRUE(queue.Push(std::vector<float>{1, 2, 3, 4, 5, 6, 7}));  // the odd sample is dropped
  EXPECT_EQ(queue.frames(), 3u);
  EXPECT_EQ(queue.Pop(out), 2u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(queue.Pop(out), 1u);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], 6.0f);
}

TEST(PcmQueue, AbortAndClearReleaseAWaitingProducer) {
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "abort" : "clear");
    PcmQueue queue(10, 2);
    std::atomic<bool> pushed{false};
    std::atomic<bool> result{false};
    std::thread producer([&] {
      result.store(queue.Push(Numbered(0, 25)));  // needs two and a half queues of room
      pushed.store(true);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(queue.frames(), 10u);
    if (abort) {
      queue.Abort();
    } else {
      // Each clear makes room for another ten frames.
      for (int i = 0; i < 3 && !pushed.load(); ++i) {
        queue.Clear();
        std::this_thread::sleep_for(50ms);
      }
    }
    producer.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(result.load(), !abort);
    if (abort) {
      EXPECT_EQ(queue.frames(), 0u);
      EXPECT_TRUE(queue.drained());
      EXPECT_FALSE(queue.Push(Numbered(0, 1)));
    } else {
      EXPECT_EQ(queue.frames(), 5u);  // the last piece
      EXPECT_FALSE(queue.finished());
    }
  }
}

TEST(PcmQueue, DrainedOnlyOnceFinishedAndEmpty) {
  PcmQueue queue(10, 2);
  ASSERT_TRUE(queue.Push(Numbered(0, 3)));
  EXPECT_FALSE(queue.finished());
  queue.Finish();
  EXPECT_TRUE(queue.finished());
  EXPECT_FALSE(queue.drained());
  std::vector<float> out(20);
  EXPECT_EQ(queue.Pop(out), 3u);
  EXPECT_TRUE(queue.drained());
}

}  // namespace
}  // namespace sonavire::engine
