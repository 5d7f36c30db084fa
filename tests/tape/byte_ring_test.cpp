// The byte ring between the transfer thread and the decoder thread, with real threads.

#include "tape/byte_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Sequence(size_t count, size_t start = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((start + i) * 31 % 257);
  return bytes;
}

// Runs `read` on another thread and tells whether it returned within `limit`.
template <typename F>
bool EndsWithin(std::future<F>& done, std::chrono::milliseconds limit) {
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(ByteRing, KeepsOrderAcrossWrapAround) {
  // Writes and reads of sizes that do not divide the capacity make every wrap position.
  ByteRing ring(10);
  const std::vector<uint8_t> data = Sequence(1000);
  std::vector<uint8_t> got;
  size_t written = 0;
  const size_t write_sizes[] = {3, 7, 1, 10, 4};
  const size_t read_sizes[] = {2, 5, 9, 1};
  for (size_t step = 0; got.size() < data.size(); ++step) {
    const size_t want = std::min(write_sizes[step % 5], data.size() - written);
    const size_t expected_taken = std::min(want, ring.FreeSpace());
    const size_t taken = ring.Write(std::span(data).subspan(written, want));
    ASSERT_EQ(taken, expected_taken);
    written += taken;
    std::vector<uint8_t> out(read_sizes[step % 4]);
    if (ring.FreeSpace() == 10) continue;  // nothing stored: a read would block
    const size_t n = ring.Read(out);
    ASSERT_GT(n, 0u);
    got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(ring.total_read(), data.size());
}

TEST(ByteRing, WriteTakesOnlyWhatFits) {
  ByteRing ring(8);
  const std::vector<uint8_t> data = Sequence(12);
  EXPECT_EQ(ring.Write(data), 8u);
  EXPECT_EQ(ring.FreeSpace(), 0u);
  EXPECT_EQ(ring.Write(data), 0u);
  std::vector<uint8_t> out(20);
  EXPECT_EQ(ring.Read(out), 8u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, data.begin()));
  EXPECT_EQ(ring.FreeSpace(), 8u);
}

// The write position counts what was stored, not what was offered; a restart forgets the
// bytes it drops, so positions stay those a reader reaches.
TEST(ByteRing, WritePositionCountsStoredBytesAndRestartForgetsDropped) {
  ByteRing ring(8);
  EXPECT_EQ(ring.Write(Sequence(10)), 8u);
  EXPECT_EQ(ring.total_written(), 8u);
  std::vector<uint8_t> out(3);
  EXPECT_EQ(ring.Read(out), 3u);
  EXPECT_EQ(ring.total_written(), 8u);
  ring.Finish();
  ring.Restart();
  EXPECT_EQ(ring.total_read(), 3u);
  EXPECT_EQ(ring.total_written(), 3u);
  EXPECT_EQ(ring.Write(Sequence(2)), 2u);
  EXPECT_EQ(ring.total_written(), 5u);
  EXPECT_EQ(ring.Read(out), 2u);
  EXPECT_EQ(ring.total_read(), ring.total_written());
}

TEST(ByteRing, FinishLetsTheReaderDrainThenReturnsZero) {
  ByteRing ring(16);
  const std::vector<uint8_t> data = Sequence(5);
  ring.Write(data);
  ring.Finish();
  EXPECT_FALSE(ring.finished_and_empty());
  std::vector<uint8_t> out(3);
  EXPECT_EQ(ring.Read(out), 3u);
  EXPECT_EQ(ring.Read(out), 2u);
  EXPECT_TRUE(ring.finished_and_empty());
  EXPECT_EQ(ring.Read(out), 0u);
  EXPECT_EQ(ring.Read(out), 0u);
  EXPECT_EQ(ring.total_read(), 5u);
}

TEST(ByteRing, FinishAndAbortWakeABlockedReader) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "Abort" : "Finish");
    ByteRing ring(16);
    auto reader = std::async(std::launch::async, [&] {
      std::vector<uint8_t> out(4);
      return ring.Read(out);
    });
    EXPECT_FALSE(EndsWithin(reader, 100ms));  // blocked: nothing written yet
    if (abort) {
      ring.Abort();
    } else {
      ring.Finish();
    }
    ASSERT_TRUE(EndsWithin(reader, 5s));
    EXPECT_EQ(reader.get(), 0u);
    EXPECT_TRUE(ring.finished_and_empty());
  }
}

TEST(ByteRing, AbortDropsStoredBytesAndLaterWrites) {
  ByteRing ring(16);
  ring.Write(Sequence(6));
  ring.Abort();
  EXPECT_TRUE(ring.aborted());
  std::vector<uint8_t> out(4);
  EXPECT_EQ(ring.Read(out), 0u);
  // A producer must never wait for space nobody will free.
  EXPECT_EQ(ring.Write(Sequence(100)), 100u);
  EXPECT_EQ(ring.total_read(), 0u);
}

TEST(ByteRing, PeekWaitsForTheBytesAskedAndLeavesThemToRead) {
  ByteRing ring(8);
  const std::vector<uint8_t> data = Sequence(12);
  ASSERT_EQ(ring.Write(std::span(data).first(6)), 6u);
  std::vector<uint8_t> out(4);
  ASSERT_EQ(ring.Read(out), 4u);  // the next bytes wrap around the end
  ASSERT_EQ(ring.Write(std::span(data).subspan(6, 2)), 2u);

  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    ring.Write(std::span(data).subspan(8, 3));
  });
  // Asks for more than the ring holds: capped at its capacity, so it cannot wait forever.
  const auto peeked = ring.Peek(100, std::chrono::steady_clock::now() + 5s);
  writer.join();
  EXPECT_EQ(peeked, std::vector<uint8_t>(data.begin() + 4, data.begin() + 11)) << "7 stored, capacity 8";

  std::vector<uint8_t> all(16);
  ASSERT_EQ(ring.Read(all), 7u);
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 7), peeked);

  // The deadline ends the wait with what is there; Finish ends it at once.
  ring.Write(std::span(data).first(2));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ring.Peek(5, start + 100ms).size(), 2u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  ring.Finish();
  EXPECT_EQ(ring.Peek(5, std::chrono::steady_clock::now() + 10s).size(), 2u);
}

TEST(ByteRing, ReadWithADeadlineGivesUpWithNothing) {
  ByteRing ring(8);
  std::vector<uint8_t> out(4);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ring.Read(out, start + 80ms), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
  EXPECT_FALSE(ring.finished_and_empty());
}

TEST(ByteRing, SpaceListenerFiresOnlyWhenAProducerWaits) {
  ByteRing ring(4);
  std::atomic<int> calls{0};
  ring.set_space_listener([&] { ++calls; });
  std::vector<uint8_t> out(2);

  ring.Write(Sequence(3));  // fitted: nobody waits
  ring.Read(out);
  EXPECT_EQ(calls, 0);

  EXPECT_EQ(ring.Write(Sequence(6)), 3u);  // did not fit: the producer now waits
  ring.Read(out);
  EXPECT_EQ(calls, 1);
  ring.Read(out);  // told once per wait, not per read
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(ring.Write(Sequence(9)), 4u);
  ring.Abort();  // a waiting producer must hear of the abort too
  EXPECT_EQ(calls, 2);

  ring.set_space_listener({});
}

TEST(ByteRing, AProducerClearsOnlyItsOwnListener) {
  ByteRing ring(4);
  int old_calls = 0;
  int new_calls = 0;
  const int old_owner = 0;
  const int new_owner = 0;
  ring.set_space_listener([&] { ++old_calls; }, &old_owner);
  ring.set_space_listener([&] { ++new_calls; }, &new_owner);  // a rejoin's new transfer
  ring.ClearSpaceListener(&old_owner);                        // the old one stops after it
  const std::vector<uint8_t> data = Sequence(6);
  ASSERT_EQ(ring.Write(data), 4u);  // the producer waits for space
  std::vector<uint8_t> out(2);
  ring.Read(out);
  EXPECT_EQ(new_calls, 1);
  EXPECT_EQ(old_calls, 0);
  ring.ClearSpaceListener(&new_owner);
  ring.Write(data);
  ring.Read(out);
  EXPECT_EQ(new_calls, 1);
}

TEST(ByteRing, ListenerMayBeReplacedWhileTheReaderRuns) {
  // The ring calls a copy outside its lock: replacing the listener from the producer
  // while the consumer reads must neither deadlock nor call a destroyed function.
  ByteRing ring(64);
  std::thread consumer([&] {
    std::vector<uint8_t> out(7);
    while (ring.Read(out) > 0) {
    }
  });
  std::atomic<int> calls{0};
  const std::vector<uint8_t> data = Sequence(100);  // more than fits: the producer waits
  for (int i = 0; i < 500; ++i) {
    for (size_t at = 0; at < data.size();) {
      auto counter = std::make_shared<std::atomic<int>>(0);
      ring.set_space_listener([counter, &calls] {
        ++*counter;
        ++calls;
      });
      at += ring.Write(std::span(data).subspan(at));
      std::this_thread::yield();
    }
  }
  ring.set_space_listener({});
  ring.Finish();
  consumer.join();
  EXPECT_GT(calls, 0);
}

TEST(ByteRing, ProducerAndConsumerThreadsMoveEveryByteInOrder) {
  // The producer waits for space through the listener, as the transfer thread does.
  ByteRing ring(1000);
  const std::vector<uint8_t> data = Sequence(3'000'000);
  std::mutex mutex;
  std::condition_variable space;
  bool has_space = false;
  ring.set_space_listener([&] {
    std::lock_guard lock(mutex);
    has_space = true;
    space.notify_one();
  });
  std::thread producer([&] {
    size_t at = 0;
    while (at < data.size()) {
      const size_t chunk = std::min<size_t>(1 + at % 1733, data.size() - at);
      at += ring.Write(std::span(data).subspan(at, chunk));
      std::unique_lock lock(mutex);
      if (ring.FreeSpace() == 0) space.wait_for(lock, 100ms, [&] { return has_space; });
      has_space = false;
    }
    ring.Finish();
  });
  std::vector<uint8_t> got;
  got.reserve(data.size());
  std::vector<uint8_t> out(777);
  while (const size_t n = ring.Read(out))
    got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  producer.join();
  ring.set_space_listener({});
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_EQ(ring.total_read(), data.size());
}

}  // namespace
}  // namespace sonavire::engine
