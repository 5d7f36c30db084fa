#pragma once
// A bounded ring of T between exactly one producer thread and one consumer thread,
// wait-free on both sides: two indices that only ever grow (the producer owns write_,
// the consumer owns read_), each published with a release store and read by the other
// side with an acquire load. Slot i lives at i % capacity, so any capacity works; the
// 64-bit indices do not wrap in the life of a process.
//
// Threads: Write and free_space on the producer thread only; Read, Discard and Skip on
// the consumer thread only; size() on any thread (a snapshot that may be stale by the
// time it returns). Nothing locks, waits or allocates after construction. Only the
// constructor throws (bad_alloc). T must be trivially copyable: slots are copied, never
// constructed or destroyed one by one.
//
// Whoever wants a side to wait (the producer while full, say) builds it on top; see
// PcmQueue.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace sonavire::engine {

template <typename T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "slots are copied as plain bytes");

 public:
  // Room for `capacity` elements (at least one).
  explicit SpscRing(size_t capacity)
      : capacity_(std::max<size_t>(capacity, 1)), slots_(std::make_unique<T[]>(capacity_)) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t capacity() const { return capacity_; }

  // Producer: elements that fit now; more may free up at any moment.
  size_t free_space() const {
    return capacity_ - static_cast<size_t>(write_.load(std::memory_order_relaxed) -
                                           read_.load(std::memory_order_acquire));
  }

  // Producer: copies as much of `from` as fits and returns the count copied.
  size_t Write(std::span<const T> from) noexcept {
    const uint64_t write = write_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);  // slots before it are free
    const size_t count = std::min(from.size(), capacity_ - static_cast<size_t>(write - read));
    const size_t at = static_cast<size_t>(write % capacity_);
    const size_t first = std::min(count, capacity_ - at);
    std::copy_n(from.data(), first, slots_.get() + at);
    std::copy_n(from.data() + first, count - first, slots_.get());
    write_.store(write + count, std::memory_order_release);
    return count;
  }

  // Consumer: copies up to into.size() elements, oldest first, and returns the count.
  size_t Read(std::span<T> into) noexcept {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t write = write_.load(std::memory_order_acquire);  // slots before it are filled
    const size_t count = std::min(into.size(), static_cast<size_t>(write - read));
    const size_t at = static_cast<size_t>(read % capacity_);
    const size_t first = std::min(count, capacity_ - at);
    std::copy_n(slots_.get() + at, first, into.data());
    std::copy_n(slots_.get(), count - first, into.data() + first);
    read_.store(read + count, std::memory_order_release);
    return count;
  }

  // Consumer: drops up to `count` of the oldest elements; returns the count dropped.
  size_t Skip(size_t count) noexcept {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t write = write_.load(std::memory_order_acquire);
    count = std::min(count, static_cast<size_t>(write - read));
    read_.store(read + count, std::memory_order_release);
    return count;
  }

  // Consumer: drops everything written so far; returns the count dropped.
  size_t Discard() noexcept { return Skip(capacity_); }

  // Any thread: elements held at some moment during the call.
  size_t size() const {
    // Read first: a read index loaded after the write index could pass it.
    const uint64_t read = read_.load(std::memory_order_acquire);
    const uint64_t write = write_.load(std::memory_order_acquire);
    return write > read ? static_cast<size_t>(write - read) : 0;
  }

  // Any thread: elements ever written, and ever read or dropped (the index of the next
  // element to come out). Both only grow.
  uint64_t written() const { return write_.load(std::memory_order_acquire); }
  uint64_t taken() const { return read_.load(std::memory_order_acquire); }

 private:
  const size_t capacity_;
  const std::unique_ptr<T[]> slots_;
  // Each index on its own cache line, so the two sides do not fight over one.
  alignas(64) std::atomic<uint64_t> write_{0};  // producer's: elements ever written
  alignas(64) std::atomic<uint64_t> read_{0};   // consumer's: elements ever read or dropped
};

}  // namespace sonavire::engine
