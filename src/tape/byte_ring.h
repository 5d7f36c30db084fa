#pragma once
// A bounded single-producer, single-consumer byte queue between the transfer thread
// (producer) and the decoder thread (consumer). All members are thread-safe; one mutex
// and one condition variable inside. Nothing throws but the constructor (bad_alloc).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace sonavire::engine {

class ByteRing {
 public:
  explicit ByteRing(size_t capacity);

  // Producer: copies as many bytes as fit and returns how many; never blocks. After
  // Finish or Abort the bytes are dropped and all count as taken, so no producer waits.
  size_t Write(std::span<const uint8_t> data);
  size_t FreeSpace() const;
  // Producer: no more data will come (end of stream or failure).
  void Finish();
  // Consumer, once no producer writes: a finished ring is empty and open for a new
  // producer again (an aborted one stays aborted).
  void Restart();

  // Consumer: blocks until at least one byte is there, then copies up to out.size()
  // bytes. Returns 0 once the ring is finished and empty, or aborted.
  size_t Read(std::span<uint8_t> out);
  // The same, giving up at `deadline`: 0 then too (finished_and_empty tells them apart).
  size_t Read(std::span<uint8_t> out, std::chrono::steady_clock::time_point deadline);
  // Consumer: waits until `count` bytes are stored (at most the capacity), the ring is
  // finished or aborted, or `deadline` passes; then copies up to `count` stored bytes
  // without taking them. Empty when aborted.
  std::vector<uint8_t> Peek(size_t count, std::chrono::steady_clock::time_point deadline) const;
  // Either side: wakes every waiter (and a producer waiting for space, through the
  // space listener); stored bytes are dropped and later reads return 0 at once.
  void Abort();

  // True when a read would return 0 at once: finished and drained, or aborted.
  bool finished_and_empty() const;
  bool aborted() const;
  // Without the lock: a counter, for figures.
  uint64_t total_read() const;
  // Without the lock: the ring's write position, the bytes read plus those stored. A byte
  // written at position p is the one a read reaches after total_read() == p. Restart
  // forgets the bytes it drops: the position goes back to total_read().
  uint64_t total_written() const;

  // Called from the consumer thread, outside the lock, whenever a read frees space while
  // the producer is waiting for it (after a Write that could not take everything), and
  // from Abort. The ring calls a copy, so the listener may be replaced at any time, but
  // whatever it refers to must stay valid for a call already under way.
  // owner tells whose listener it is, for ClearSpaceListener.
  void set_space_listener(std::function<void()> listener, const void* owner = nullptr);
  // Removes the listener if `owner` set it: a producer that stops after another has taken
  // over the ring leaves the new one's listener alone.
  void ClearSpaceListener(const void* owner);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable readable_;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;  // next byte to read
  size_t size_ = 0;  // bytes stored
  bool finished_ = false;
  bool aborted_ = false;
  bool producer_waiting_ = false;
  std::atomic<uint64_t> total_read_{0};     // read without the lock
  std::atomic<uint64_t> total_written_{0};  // read without the lock
  std::function<void()> space_listener_;
  const void* space_listener_owner_ = nullptr;
};

}  // namespace sonavire::engine
