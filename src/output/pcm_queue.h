#pragma once
// A bounded queue of interleaved float frames between the decoder thread (producer) and
// the output callback (consumer), built on a wait-free SpscRing of samples. The consumer
// never locks, waits or allocates, so the sound device's callback may pop from it.
//
// A producer that finds the queue full sleeps until a quarter of it is free again (or
// the queue is cleared or aborted), so a steady stream wakes the decoder a few times a
// second rather than once per device callback. It sleeps on an atomic word (a futex),
// which a pop that frees that quarter bumps and notifies; a pop never takes a lock the
// producer could hold.
//
// Clear may come from any thread. It leaves a request that the next Pop carries out
// before it copies anything, and when no Pop is running it takes the consumer's part and
// drops the frames itself; it returns once one of the two has (so at most after one
// short Pop). A Pop that starts while a Clear on another thread is dropping frames
// returns no frames rather than wait (the queue is being emptied anyway).
//
// Nothing throws but the constructor (bad_alloc).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/spsc_ring.h"

namespace sonavire::engine {

class PcmQueue {
 public:
  // Room for capacity_frames frames of `channels` samples each (at least one frame).
  PcmQueue(size_t capacity_frames, int channels);

  // Producer: copies every whole frame of `samples`; when the queue is full, waits until
  // a quarter of it (at least one frame) is free. Returns false, with the rest dropped,
  // once the queue is aborted.
  bool Push(std::span<const float> samples);
  // Producer: no more frames will come.
  void Finish();

  // Consumer: copies up to out.size() / channels frames into out without waiting and
  // returns the number of frames copied. Never locks or allocates.
  size_t Pop(std::span<float> out) noexcept;
  // Drops every frame queued when it was called and wakes a waiting producer, which may
  // go on pushing. Any thread but the consumer's; waits at most for one running Pop.
  void Clear();
  // Wakes a waiting producer for good: later pushes return false at once, and nothing
  // more comes out. Any thread; never waits.
  void Abort();

  // Frames queued at some moment during the call. Any thread.
  size_t frames() const;
  size_t capacity_frames() const { return capacity_frames_; }
  // Frames ever pushed, and ever popped or cleared: the number of the next frame to come
  // out (frames are numbered from 0 in the order pushed; a Clear skips numbers, it never
  // reuses them). Any thread; exact on the producer's and the consumer's own thread.
  uint64_t frames_pushed() const { return ring_.written() / static_cast<uint64_t>(channels_); }
  uint64_t frames_taken() const { return ring_.taken() / static_cast<uint64_t>(channels_); }
  int channels() const { return channels_; }
  // The producer has finished (or the queue was aborted).
  bool finished() const;
  // Finished (or aborted) with nothing left to pop: nothing more will ever come out.
  bool drained() const;

 private:
  // Producer: sleeps until a quarter of the queue is free or the queue is aborted.
  void WaitForRoom();
  // Wakes the producer if it sleeps and a quarter is free. Consumer, after freeing room.
  void WakeProducerIfRoom() noexcept;
  // Bumps the producer's wake word and wakes it. Any thread.
  void WakeProducer() noexcept;
  // Drops the queued frames if a Clear asked for it. Holder of consumer_busy_ only.
  void CarryOutClears() noexcept;

  const int channels_;
  const size_t capacity_frames_;
  const size_t refill_samples_;  // free samples that wake a producer waiting on a full queue
  SpscRing<float> ring_;         // capacity_frames_ * channels_ samples; whole frames only
  std::atomic<bool> finished_{false};
  std::atomic<bool> aborted_{false};
  // The producer's sleep: it sleeps while room_ keeps the value it saw before checking
  // for room, with producer_waiting_ set so a pop knows to bump and notify it.
  std::atomic<uint32_t> room_{0};
  std::atomic<bool> producer_waiting_{false};
  // Who acts as the ring's consumer right now: Pop, or a Clear when no Pop runs.
  std::atomic<bool> consumer_busy_{false};
  std::atomic<uint64_t> clear_requests_{0};  // Clear calls so far
  std::atomic<uint64_t> clears_done_{0};     // requests carried out (the latest seen)
};

}  // namespace sonavire::engine
