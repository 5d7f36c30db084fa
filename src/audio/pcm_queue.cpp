/*
 * Carries interleaved audio from a producer to a consumer through a circular buffer under one
 * mutex. Push copies in at the tail and sleeps while the queue is full; Pop takes what is there
 * from the head and returns at once. Finish leaves the queued frames to be popped, whereas Abort
 * discards them and makes Push fail.
 */
#include "audio/pcm_queue.h"

#include <algorithm>
#include <cstring>

namespace sonavire::engine {

// The floor of one matters for refill_frames_: a capacity of 3 gives 3 / 4 = 0, and with that
// threshold the wait in Push would end on a full queue and the loop would spin copying nothing.
PcmQueue::PcmQueue(size_t capacity_frames, int channels)
    : channels_(std::max(channels, 1)),
      capacity_frames_(std::max<size_t>(capacity_frames, 1)),
      refill_frames_(std::max<size_t>(capacity_frames_ / 4, 1)),
      samples_(capacity_frames_ * static_cast<size_t>(channels_)) {}

bool PcmQueue::Push(std::span<const float> samples) {
  const size_t width = static_cast<size_t>(channels_);
  size_t left = samples.size() / width;  // whole frames only
  const float* from = samples.data();
  while (left > 0) {
    std::unique_lock lock(mutex_);
    if (size_ == capacity_frames_) {
      producer_waiting_ = true;
      room_.wait(lock, [&] { return aborted_ || capacity_frames_ - size_ >= refill_frames_; });
      producer_waiting_ = false;
    }
    if (aborted_) return false;
    const size_t tail = (head_ + size_) % capacity_frames_;
    // One contiguous run per turn. With capacity 8, head_ 6 and size_ 1, tail is 7, so one frame
    // goes in before the end and the next turn goes on at 0.
    const size_t count = std::min({left, capacity_frames_ - size_, capacity_frames_ - tail});
    std::memcpy(samples_.data() + tail * width, from, count * width * sizeof(float));
    size_ += count;
    from += count * width;
    left -= count;
  }
  return true;
}

void PcmQueue::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
}

size_t PcmQueue::Pop(std::span<float> out) {
  const size_t width = static_cast<size_t>(channels_);
  size_t copied = 0;
  bool wake_producer = false;
  {
    std::lock_guard lock(mutex_);
    const size_t wanted = std::min(out.size() / width, size_);
    while (copied < wanted) {
      const size_t count = std::min(wanted - copied, capacity_frames_ - head_);
      std::memcpy(out.data() + copied * width, samples_.data() + head_ * width,
                  count * width * sizeof(float));
      head_ = (head_ + count) % capacity_frames_;
      size_ -= count;
      copied += count;
    }
    // The same threshold as the wait in Push, so smaller pops leave the producer asleep.
    wake_producer = producer_waiting_ && capacity_frames_ - size_ >= refill_frames_;
  }
  if (wake_producer) room_.notify_one();
  return copied;
}

void PcmQueue::Clear() {
  {
    std::lock_guard lock(mutex_);
    head_ = 0;
    size_ = 0;
  }
  room_.notify_one();
}

void PcmQueue::Abort() {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    size_ = 0;
  }
  room_.notify_all();
}

size_t PcmQueue::frames() const {
  std::lock_guard lock(mutex_);
  return size_;
}

bool PcmQueue::finished() const {
  std::lock_guard lock(mutex_);
  return finished_ || aborted_;
}

bool PcmQueue::drained() const {
  std::lock_guard lock(mutex_);
  return (finished_ || aborted_) && size_ == 0;
}

}  // namespace sonavire::engine
