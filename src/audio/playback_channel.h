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
// Threads: MixInto runs on the sound device's thread; the others on any thread. One
// mutex inside, held for the length of one mix or one copy of the recent frames; MixInto
// never allocates and never waits for decoding (at most for a copy into the queue).

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "audio/pcm_queue.h"
#include "audio/spectrum.h"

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
  void Play(bool flush);
  // Adds this channel's next mix.size() / 2 frames into mix (stereo, interleaved); adds
  // nothing while idle, buffering, stalled or ended. Sound device thread.
  void MixInto(std::span<float> mix) noexcept;

  Status status() const { return status_.load(); }
  // Frames of this stream's audio handed to the device (silence not counted).
  uint64_t frames_played() const { return frames_played_.load(); }
  // The last 1024 frames handed to the device, as a mono mix, oldest first; silence
  // played while buffering or stalled counts, zeros before anything played.
  void RecentMono(std::span<float, kSpectrumFrames> out) const;

 private:
  void RememberLocked(const float* stereo, size_t frames) noexcept;
  void RememberSilenceLocked(size_t frames) noexcept;

  const size_t start_frames_;     // ~200 ms
  const size_t rebuffer_frames_;  // ~1 s
  PcmQueue queue_;
  std::atomic<Status> status_{Status::Idle};
  std::atomic<uint64_t> frames_played_{0};

  mutable std::mutex mutex_;  // the recent frames and state changes
  bool played_before_ = false;
  std::array<float, kSpectrumFrames> recent_{};
  size_t recent_next_ = 0;  // where the next frame goes; the oldest frame is there too
};

}  // namespace sonavire::engine
