#include "output/pcm_queue.h"

#include <algorithm>
#include <thread>

namespace sonavire::engine {

// The producer's sleep and a pop's wake-up pair up like this, so no wake-up is lost:
//   producer: store producer_waiting_; seq_cst fence; load the ring's read index
//   consumer: store the ring's read index; seq_cst fence; load producer_waiting_
// Either the producer sees the room the pop made (and does not sleep) or the pop sees
// the producer waiting (and bumps room_ past the value the producer sleeps on).

PcmQueue::PcmQueue(size_t capacity_frames, int channels)
    : channels_(std::max(channels, 1)),
      capacity_frames_(std::max<size_t>(capacity_frames, 1)),
      refill_samples_(std::max<size_t>(capacity_frames_ / 4, 1) * static_cast<size_t>(channels_)),
      ring_(capacity_frames_ * static_cast<size_t>(channels_)) {}

bool PcmQueue::Push(std::span<const float> samples) {
  const size_t width = static_cast<size_t>(channels_);
  std::span<const float> left = samples.first(samples.size() / width * width);  // whole frames only
  while (!left.empty()) {
    if (aborted_.load(std::memory_order_acquire)) return false;
    // The free space is whole frames: both sides only ever move whole frames.
    if (ring_.free_space() == 0) {
      WaitForRoom();
      continue;
    }
    left = left.subspan(ring_.Write(left));
  }
  return true;
}

void PcmQueue::WaitForRoom() {
  for (;;) {
    const uint32_t seen = room_.load(std::memory_order_acquire);
    producer_waiting_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (aborted_.load(std::memory_order_relaxed) || ring_.free_space() >= refill_samples_) break;
    room_.wait(seen, std::memory_order_acquire);
  }
  producer_waiting_.store(false, std::memory_order_relaxed);
}

void PcmQueue::Finish() { finished_.store(true, std::memory_order_release); }

size_t PcmQueue::Pop(std::span<float> out) noexcept {
  if (aborted_.load(std::memory_order_acquire)) return 0;
  if (consumer_busy_.exchange(true, std::memory_order_acquire)) return 0;  // a Clear is emptying it
  CarryOutClears();
  const size_t width = static_cast<size_t>(channels_);
  const size_t copied = ring_.Read(out.first(out.size() / width * width)) / width;
  consumer_busy_.store(false, std::memory_order_release);
  if (copied > 0) WakeProducerIfRoom();
  return copied;
}

void PcmQueue::WakeProducerIfRoom() noexcept {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!producer_waiting_.load(std::memory_order_relaxed)) return;
  if (ring_.capacity() - ring_.size() < refill_samples_) return;
  // Only the first pop to see the producer waiting makes the call into the kernel.
  if (producer_waiting_.exchange(false, std::memory_order_relaxed)) WakeProducer();
}

void PcmQueue::WakeProducer() noexcept {
  room_.fetch_add(1, std::memory_order_release);
  room_.notify_one();
}

void PcmQueue::CarryOutClears() noexcept {
  const uint64_t requested = clear_requests_.load(std::memory_order_acquire);
  if (clears_done_.load(std::memory_order_relaxed) == requested) return;
  ring_.Discard();
  clears_done_.store(requested, std::memory_order_release);
}

void PcmQueue::Clear() {
  const uint64_t ticket = clear_requests_.fetch_add(1, std::memory_order_acq_rel) + 1;
  while (clears_done_.load(std::memory_order_acquire) < ticket) {
    if (!consumer_busy_.exchange(true, std::memory_order_acquire)) {
      CarryOutClears();
      consumer_busy_.store(false, std::memory_order_release);
      break;
    }
    std::this_thread::yield();  // a Pop is copying; it is short and never waits
  }
  WakeProducer();
}

void PcmQueue::Abort() {
  aborted_.store(true, std::memory_order_seq_cst);
  room_.fetch_add(1, std::memory_order_seq_cst);
  room_.notify_all();
}

size_t PcmQueue::frames() const {
  if (aborted_.load(std::memory_order_acquire)) return 0;
  return ring_.size() / static_cast<size_t>(channels_);
}

bool PcmQueue::finished() const {
  return finished_.load(std::memory_order_acquire) || aborted_.load(std::memory_order_acquire);
}

bool PcmQueue::drained() const {
  // Finished first: every frame pushed before Finish is then counted by frames().
  return finished() && frames() == 0;
}

}  // namespace sonavire::engine
