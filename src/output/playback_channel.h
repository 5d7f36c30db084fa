#pragma once
// The output side of one stream: the PCM queue the decoder fills, the buffering rules,
// the count of frames played and the frames played lately (mono mix) for the spectrum.
// Frames are interleaved stereo float at the output rate.
//
// Buffering: after Play, playback starts once its start is queued: about 200 ms, or what
// the device takes before it settles when that is more (set_start_frames: a sound server
// asks for two buffers at once, and a stream that arrives in real time would run dry
// right after its first sound); when the queue runs dry it plays silence and waits
// until about 1 s is queued again (rebuffering).
// Once the decoder has finished, whatever is queued plays out however short it is, and
// the channel then ends.
//
// The device may be closed while nothing plays. A channel that has its start queued
// after Play (ReadyToSound) tells its SoundDemand, once per Play, so the device's owner
// opens the device.
//
// Threads: MixInto runs on the sound device's thread and is wait-free: no lock, no
// allocation, no waiting for decoding. Play runs on the controlling thread (one at a
// time); Queue and FinishQueue on the decoder thread (the queue's producer); status,
// frames_played, Active, ReadyToSound and the start times on any thread. RecentMono has
// one reader at a time (the engine's callers are serialised by the engine lock). The
// state is atomics: the status moves by compare-and-swap, so a Play that lands in the
// middle of a mix wins over what that mix would have set. The recent frames are kept by
// the device thread and handed over after each mix through a TripleBuffer.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "base/pcm_format.h"
#include "base/triple_buffer.h"
#include "output/pcm_queue.h"
#include "output/spectrum.h"

namespace sonavire::engine {

// Told when a channel has audio ready to play (see above). Runs on the thread that
// queued the audio or called Play; must return soon and must not call the channel.
class SoundDemand {
 public:
  virtual void AudioReady() noexcept = 0;

 protected:
  ~SoundDemand() = default;
};

class PlaybackChannel {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Status {
    Idle,       // not played yet
    Buffering,  // waiting for the first ~200 ms
    Playing,
    Stalled,  // ran dry, waiting for ~1 s
    Ended,    // the decoder finished and everything queued was played
  };

  // The longest mix whose every frame the spectrum can follow; of a longer one the
  // last this many frames are kept.
  static constexpr size_t kLongestMixFrames = 8192;

  // rate: output frames per second; queue_frames: the queue's capacity (at least ~1 s
  // worth makes the rebuffering rule meaningful). Throws bad_alloc.
  PlaybackChannel(int rate, size_t queue_frames);

  PcmQueue& queue() { return queue_; }
  const PcmQueue& queue() const { return queue_; }
  // The decoder's way into the queue: PcmQueue::Push and PcmQueue::Finish, then the
  // demand is told if that made the start ready.
  bool Queue(std::span<const float> samples);
  void FinishQueue();

  // The frames queued before playback starts, from the next Play on: at least ~200 ms,
  // at most three quarters of the queue. Controlling thread, before Play.
  void set_start_frames(size_t frames) noexcept;
  size_t start_frames() const noexcept { return start_frames_.load(std::memory_order_relaxed); }

  // Who is told when the start is ready; nullptr: nobody. Any thread; the demand must
  // outlive its time here (a call under way when it is replaced may still reach it).
  void set_demand(SoundDemand* demand) noexcept { demand_.store(demand); }

  // Starts (or restarts) playback. flush on a channel that has already played drops what
  // is queued and buffers anew; a channel's first Play keeps what the decoder has queued.
  // Does nothing on an ended channel. Controlling thread; waits at most for one Pop.
  void Play(bool flush);
  // Adds this channel's next mix.size() / 2 frames into mix (stereo, interleaved); adds
  // nothing while idle, buffering, stalled or ended. Sound device thread; wait-free.
  void MixInto(std::span<float> mix) noexcept;

  Status status() const { return status_.load(); }
  // Buffering, playing or stalled: the channel needs the device while it is open.
  bool Active() const;
  // Playing or stalled, or buffering with its start queued (or the decoder finished):
  // the device should open for it.
  bool ReadyToSound() const;
  // Frames of this stream's audio handed to the device (silence not counted).
  uint64_t frames_played() const { return frames_played_.load(); }
  // When the start was first ready after Play, and when its first audio went to the
  // device; nullopt until then.
  std::optional<Clock::time_point> ready_at() const;
  std::optional<Clock::time_point> first_mix_at() const;

  // The 1024 frames heard at `now`, as a mono mix, oldest first: the device plays a mix's
  // frames one per 1/rate s from when it took them, so they end that far into the latest
  // mix, at its end at most (a `now` long after the mix gives its last 1024 frames).
  // Silence played while buffering or stalled counts; zeros before anything played. One
  // reader at a time; never waits for the device thread.
  void RecentMono(std::span<float, kSpectrumFrames> out, Clock::time_point now = Clock::now()) const;

  // The queue frame heard at `now` (numbered as PcmQueue numbers them): every frame
  // before it has been heard, or dropped unheard. The device plays a mix's frames one per
  // 1/rate s, starting `latency_frames` after it took them; silence it played (while
  // buffering, stalled) moves nothing. 0 before the first mix. One reader at a time, the
  // same as RecentMono's; never waits for the device thread.
  uint64_t HeardFrame(Clock::time_point now, uint64_t latency_frames) const;
  // When queue frame `frame` is heard (HeardFrame passes it): exact once a mix has taken
  // it; for a frame still queued, as if the device went on playing the queue without a
  // break. nullopt before the first mix. Reader as HeardFrame.
  std::optional<Clock::time_point> WhenHeard(uint64_t frame, uint64_t latency_frames) const;

 private:
  static constexpr size_t kRecentFrames = kSpectrumFrames + kLongestMixFrames;
  // One mix, as the device was handed it: its frames, counted over this channel's mixes,
  // and the queue frames it played first (audio), the rest being silence.
  struct MixRecord {
    uint64_t device_start = 0;  // the device frames of this channel's mixes before it
    uint64_t frames = 0;
    uint64_t audio_first = 0;  // the queue frame it began with
    uint64_t audio_frames = 0;
  };
  // The latest mixes, oldest first: enough to follow a device latency of a few buffers.
  static constexpr size_t kMixRecords = 4;
  struct Recent {
    std::array<float, kRecentFrames> mono{};  // oldest first: the latest mix's frames last
    Clock::time_point mixed_at{};             // when the latest mix ran
    size_t mix_frames = 0;                    // its frames (kept ones), the last in `mono`
    size_t skipped_frames = 0;                // its frames before those, not kept
    std::array<MixRecord, kMixRecords> mixes{};
    size_t mix_count = 0;  // records held, the latest last
  };

  // Tells the demand, once per Play, when the start is ready.
  void AnnounceIfReady() noexcept;
  // Device thread: the history of frames handed to the device.
  void Remember(const float* stereo, size_t frames) noexcept;
  void RememberSilence(size_t frames) noexcept;
  // Notes the mix just made (see MixRecord), then publishes it with the recent frames.
  void PublishRecent(size_t mix_frames, uint64_t audio_first, uint64_t audio_frames) noexcept;

  const int rate_;
  const size_t rebuffer_frames_;  // ~1 s
  PcmQueue queue_;
  std::atomic<size_t> start_frames_;  // ~200 ms, or more: see set_start_frames
  std::atomic<Status> status_{Status::Idle};
  std::atomic<uint64_t> frames_played_{0};
  std::atomic<bool> played_before_{false};  // a mix has started playing the queue
  std::atomic<SoundDemand*> demand_{nullptr};
  std::atomic<bool> announced_{false};       // the demand heard of this Play's start
  std::atomic<int64_t> ready_at_ns_{0};      // 0: not yet
  std::atomic<int64_t> first_mix_at_ns_{0};  // 0: not yet

  // The device thread's own: never touched by another thread.
  std::array<float, kRecentFrames> history_{};
  size_t history_next_ = 0;                     // where the next frame goes; the oldest frame is there too
  std::array<MixRecord, kMixRecords> mixes_{};  // the latest mixes, oldest first
  size_t mix_count_ = 0;
  uint64_t device_frames_ = 0;  // frames of every mix so far
  // Oldest-first copies of history_ from the device thread to RecentMono's reader.
  mutable TripleBuffer<Recent> recent_;
};

}  // namespace sonavire::engine
