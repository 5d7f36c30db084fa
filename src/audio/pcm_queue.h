#pragma once
// A bounded queue of interleaved float frames between the decoder thread (producer) and
// the output callback (consumer). One mutex, held only while samples are copied, and one
// condition variable the producer waits on while the queue is full. The consumer never
// waits and never allocates, so the sound device's callback may pop from it.
//
// A producer that finds the queue full sleeps until a quarter of it is free again (or
// the queue is cleared or aborted), so a steady stream wakes the decoder a few times a
// second rather than once per device callback.
// Nothing throws but the constructor (bad_alloc).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace sonavire::engine {

class PcmQueue {
 public:
  // Room for capacity_frames frames of `channels` samples each (at least one frame).
  PcmQueue(size_t capacity_frames, int channels);

  // Producer: copies every whole frame of `samples`; when the queue is full, waits until
  // a quarter of it (at least one frame) is free. Returns false, with the rest dropped, once the queue is aborted.
  bool Push(std::span<const float> samples);
  // Producer: no more frames will come.
  void Finish();

  // Consumer: copies up to out.size() / channels frames into out without waiting and
  // returns the number of frames copied.
  size_t Pop(std::span<float> out);
  // Drops every queued frame; the producer may go on pushing. Any thread.
  void Clear();
  // Wakes a waiting producer for good: later pushes return false at once. Any thread.
  void Abort();

  size_t frames() const;
  size_t capacity_frames() const { return capacity_frames_; }
  int channels() const { return channels_; }
  // The producer has finished (or the queue was aborted).
  bool finished() const;
  // Finished (or aborted) with nothing left to pop: nothing more will ever come out.
  bool drained() const;

 private:
  const int channels_;
  const size_t capacity_frames_;
  const size_t refill_frames_;  // free frames that wake a producer waiting on a full queue
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::vector<float> samples_;  // capacity_frames_ * channels_
  size_t head_ = 0;             // first queued frame
  size_t size_ = 0;             // frames queued
  bool finished_ = false;
  bool aborted_ = false;
  bool producer_waiting_ = false;
};

}  // namespace sonavire::engine
