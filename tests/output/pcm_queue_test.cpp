// The PCM queue between decoder and device: order kept across wrap-around, the producer
// held back while full and released by pops, clears and aborts, and the end of stream.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "output/pcm_queue.h"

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
    std::this_thread::sleep_for(50ms);  // the push stays blocked: only time going by can show it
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

TEST(PcmQueue, ClearDropsWhatWasQueuedAndKeepsWhatComesAfter) {
  PcmQueue queue(10, 2);
  ASSERT_TRUE(queue.Push(Numbered(0, 10)));
  queue.Clear();
  EXPECT_EQ(queue.frames(), 0u);
  ASSERT_TRUE(queue.Push(Numbered(100, 4)));
  std::vector<float> out(2 * 10);
  ASSERT_EQ(queue.Pop(out), 4u);
  EXPECT_EQ(out[0], 100.0f);
  EXPECT_EQ(out[6], 103.0f);
}

// Frames numbered n, n+1, ... for runs longer than a float counts exactly: left n / 4096,
// right n % 4096.
std::vector<float> Counted(uint64_t first, size_t count) {
  std::vector<float> samples;
  for (uint64_t n = first; n < first + count; ++n) {
    samples.push_back(static_cast<float>(n / 4096));
    samples.push_back(static_cast<float>(n % 4096));
  }
  return samples;
}

// The decoder, the device callback and the controlling thread at once: the producer
// keeps filling a small queue (so it often sleeps on a full one), the consumer pops as
// fast as it can, and a third thread clears the queue again and again and at last aborts
// it. Clears may drop frames but never reorder or repeat them, no wake-up is lost (the
// producer always comes back), and the abort releases the producer.
TEST(PcmQueue, ClearsAndAbortFromAThirdThreadWhileProducerAndConsumerRun) {
  PcmQueue queue(64, 2);
  std::atomic<bool> consumer_rests{false};
  std::atomic<bool> stop_consumer{false};
  std::atomic<uint64_t> pushed_frames{0};
  std::atomic<bool> producer_result{true};
  std::thread producer([&] {
    uint64_t next = 1;
    for (size_t piece = 1;; piece = piece * 7 % 97 + 1) {  // odd sizes, some larger than the queue
      if (!queue.Push(Counted(next, piece))) {
        producer_result.store(false);
        return;
      }
      next += piece;
      pushed_frames.store(next - 1);
    }
  });
  std::atomic<uint64_t> popped{0};
  std::atomic<uint64_t> faults{0};
  std::thread consumer([&] {
    std::vector<float> out(2 * 23);
    uint64_t last = 0;
    while (!stop_consumer.load()) {
      const size_t got = consumer_rests.load() ? 0 : queue.Pop(out);
      for (size_t i = 0; i < got; ++i) {
        const auto n = static_cast<uint64_t>(out[2 * i]) * 4096 + static_cast<uint64_t>(out[2 * i + 1]);
        if (n <= last) faults.fetch_add(1);
        last = n;
      }
      popped.fetch_add(got);
      if (got == 0) std::this_thread::yield();
    }
  });
  // Goes on until the consumer has had its share too, however the threads are scheduled.
  for (int round = 0; round < 2000 || popped.load() < 10'000; ++round) {
    if (round % 100 == 50) {
      // With the consumer resting, only clears can wake the producer on its full queue.
      consumer_rests.store(true);
      for (int progress = 0; progress < 5; ++progress) {
        const uint64_t before = pushed_frames.load();
        while (pushed_frames.load() == before) {
          queue.Clear();
          std::this_thread::yield();
        }
      }
      consumer_rests.store(false);
    } else {
      queue.Clear();
    }
    if (round % 10 == 0) std::this_thread::yield();
  }
  queue.Abort();
  producer.join();
  stop_consumer.store(true);
  consumer.join();
  EXPECT_FALSE(producer_result.load());
  EXPECT_EQ(faults.load(), 0u);
  EXPECT_GT(popped.load(), 0u);
  EXPECT_TRUE(queue.drained());
}

}  // namespace
}  // namespace sonavire::engine
