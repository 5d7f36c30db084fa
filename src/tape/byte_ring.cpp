/*
 * Passes bytes from one thread to another through a fixed circular buffer, where head_ is the next
 * byte to read and size_ the number stored. Write copies what fits and wakes readers through
 * readable_; when something was left over it sets producer_waiting_, and the next Read that takes
 * bytes clears the flag and calls the space listener. Finish lets a reader drain what is stored,
 * while Abort drops it.
 */
#include "tape/byte_ring.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sonavire::engine {

// At least one byte, because a buffer of size 0 would make the % capacity in Write and Read divide
// by zero.
ByteRing::ByteRing(size_t capacity) : buffer_(std::max<size_t>(capacity, 1)) {}

size_t ByteRing::Write(std::span<const uint8_t> data) {
  if (data.empty()) return 0;
  size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    // Nobody will read any more: take everything so no producer waits for space.
    if (finished_ || aborted_) return data.size();
    const size_t capacity = buffer_.size();
    taken = std::min(data.size(), capacity - size_);
    // With capacity 8, head_ 6 and size_ 1 the tail is 7: of 3 bytes taken, first is 1 and the
    // other 2 go to the start of the buffer.
    const size_t tail = (head_ + size_) % capacity;
    const size_t first = std::min(taken, capacity - tail);
    std::memcpy(buffer_.data() + tail, data.data(), first);
    std::memcpy(buffer_.data(), data.data() + first, taken - first);
    size_ += taken;
    total_written_.fetch_add(taken, std::memory_order_relaxed);
    // Set under the same lock as the copy, so a Read cannot free space between the short write and
    // the flag and leave the producer without a call.
    if (taken < data.size()) producer_waiting_ = true;
  }
  if (taken > 0) readable_.notify_all();
  return taken;
}

size_t ByteRing::FreeSpace() const {
  std::lock_guard lock(mutex_);
  return buffer_.size() - size_;
}

void ByteRing::Finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  readable_.notify_all();
}

void ByteRing::Restart() {
  std::lock_guard lock(mutex_);
  if (aborted_) return;
  finished_ = false;
  head_ = 0;
  size_ = 0;
  total_written_.store(total_read_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  producer_waiting_ = false;
}

size_t ByteRing::Read(std::span<uint8_t> out) {
  return Read(out, std::chrono::steady_clock::time_point::max());
}

size_t ByteRing::Read(std::span<uint8_t> out, std::chrono::steady_clock::time_point deadline) {
  if (out.empty()) return 0;
  std::function<void()> listener;
  size_t n = 0;
  {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return aborted_ || finished_ || size_ > 0; };
    // The largest time point stands for no deadline and takes the plain wait.
    if (deadline == std::chrono::steady_clock::time_point::max())
      readable_.wait(lock, ready);
    else if (!readable_.wait_until(lock, deadline, ready))
      return 0;
    if (aborted_) return 0;
    const size_t capacity = buffer_.size();
    n = std::min(out.size(), size_);
    const size_t first = std::min(n, capacity - head_);
    std::memcpy(out.data(), buffer_.data() + head_, first);
    std::memcpy(out.data() + first, buffer_.data(), n - first);
    head_ = (head_ + n) % capacity;
    size_ -= n;
    total_read_.fetch_add(n, std::memory_order_relaxed);
    if (n > 0 && producer_waiting_) {
      producer_waiting_ = false;
      listener = space_listener_;  // a copy: it may be replaced while we call it
    }
  }
  // Called after the lock is released, so the listener can call Write or FreeSpace without locking
  // mutex_ twice.
  if (listener) listener();
  return n;
}

std::vector<uint8_t> ByteRing::Peek(size_t count, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  // More than the capacity can never be stored, so a larger count would wait out the whole
  // deadline.
  count = std::min(count, buffer_.size());
  readable_.wait_until(lock, deadline, [&] { return aborted_ || finished_ || size_ >= count; });
  if (aborted_) return {};
  const size_t n = std::min(count, size_);
  std::vector<uint8_t> copy(n);
  const size_t first = std::min(n, buffer_.size() - head_);
  std::memcpy(copy.data(), buffer_.data() + head_, first);
  std::memcpy(copy.data() + first, buffer_.data(), n - first);
  return copy;
}

void ByteRing::Abort() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    size_ = 0;
    // A producer waiting for space is called too, as no later Read will take bytes and do it.
    if (producer_waiting_) {
      producer_waiting_ = false;
      listener = space_listener_;
    }
  }
  readable_.notify_all();
  if (listener) listener();
}

bool ByteRing::finished_and_empty() const {
  std::lock_guard lock(mutex_);
  return (finished_ && size_ == 0) || aborted_;
}

bool ByteRing::aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

uint64_t ByteRing::total_read() const { return total_read_.load(std::memory_order_relaxed); }
uint64_t ByteRing::total_written() const { return total_written_.load(std::memory_order_relaxed); }

void ByteRing::set_space_listener(std::function<void()> listener, const void* owner) {
  std::lock_guard lock(mutex_);
  space_listener_ = std::move(listener);
  space_listener_owner_ = owner;
}

void ByteRing::ClearSpaceListener(const void* owner) {
  std::lock_guard lock(mutex_);
  if (space_listener_owner_ != owner) return;
  space_listener_ = nullptr;
  space_listener_owner_ = nullptr;
}

}  // namespace sonavire::engine
