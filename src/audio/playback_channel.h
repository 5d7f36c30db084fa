#pragma once
// The output side of one stream: the PCM queue the decoder fills, the buffering rules,
// the count of frames played and the last 1024 frames played (mono mix) for the
// spectrum. Frames are interleaved stereo float at the output rate.
//
// Buffering: after Play, playback starts once about 200 ms is queued; when the queue
// runs dry it plays silence and waits until about 1 s is queued again (rebuffering).
// Once the decoder has finished, whatever is queued plays out however short it is, and
// the channel then ends.
//
// Threads: MixInto runs on the sound device's thread and is wait-free: no lock, no
// allocation, no waiting for decoding. Play runs on the controlling thread (one at a
// time); status and frames_played on any thread. RecentMono has one reader at a time
// (the engine's callers are serialised by the engine lock). The state is atomics: the
// status moves by compare-and-swap, so a Play that lands in the middle of a mix wins
// over what that mix would have set. The recent frames are kept by the device thread
// and handed over after each mix through a TripleBuffer.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "audio/pcm_queue.h"
#include "audio/spectrum.h"
#include "audio/triple_buffer.h"

namespace sonavire::engine {

inline constexpr int kOutputChannels = 2;

class PlaybackChannel {
 public:
  enum class Status {
    Idle,       // not played yet
    Buffering,  // waiting for the first ~200 ms
    Playing,
    Stalled,    // ran dry, waiting for ~1 s
    Ended,      // the decoder finished and everything queued was played
  };

  // rate: output frames per second; queue_frames: the queue's capacity (at least ~1 s
  // worth makes the rebuffering rule meaningful). Throws bad_alloc.
  PlaybackChannel(int rate, size_t queue_frames);

  PcmQueue& queue() { return queue_; }
  const PcmQueue& queue() const { return queue_; }

  // Starts (or restarts) playback. flush on a channel that has already played drops what
  // is queued and buffers anew; a channel's first Play keeps what the decoder has queued.
  // Does nothing on an ended channel. Controlling thread; waits at most for one Pop.
  void Play(bool flush);
  // Adds this channel's next mix.size() / 2 frames into mix (stereo, interleaved); adds
  // nothing while idle, buffering, stalled or ended. Sound device thread; wait-free.
  void MixInto(std::span<float> mix) noexcept;

  Status status() const { return status_.load(); }
  // Frames of this stream's audio handed to the device (silence not counted).
  uint64_t frames_played() const { return frames_played_.load(); }
  // The last 1024 frames handed to the device, as a mono mix, oldest first, as of the
  // latest mix; silence played while buffering or stalled counts, zeros before anything
  // played. One reader at a time; never waits for the device thread.
  void RecentMono(std::span<float, kSpectrumFrames> out) const;

 private:
  using Recent = std::array<float, kSpectrumFrames>;

  // Device thread: the history of frames handed to the device.
  void Remember(const float* stereo, size_t frames) noexcept;
  void RememberSilence(size_t frames) noexcept;
  void PublishRecent() noexcept;

  const size_t start_frames_;     // ~200 ms
  const size_t rebuffer_frames_;  // ~1 s
  PcmQueue queue_;
  std::atomic<Status> status_{Status::Idle};
  std::atomic<uint64_t> frames_played_{0};
  std::atomic<bool> played_before_{false};  // a mix has started playing the queue

  // The device thread's own: never touched by another thread.
  Recent history_{};
  size_t history_next_ = 0;  // where the next frame goes; the oldest frame is there too
  // Oldest-first copies of history_ from the device thread to RecentMono's reader.
  mutable TripleBuffer<Recent> recent_;
};

}  // namespace sonavire::engine
