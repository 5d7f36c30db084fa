/*
 * Mixes one stream's queued audio into the output and decides when it may sound. Play moves the
 * status to Buffering; MixInto then waits for enough queued frames, pops and adds them, and falls
 * back to Stalled or Ended when the queue runs short. Each mix that is not idle or ended also
 * records what was heard, silence included, and publishes it for RecentMono.
 */
#include "audio/playback_channel.h"

#include <algorithm>

namespace sonavire::engine {
namespace {

// Frames popped from the queue per step of a mix; bounds the stack buffer.
constexpr size_t kMixStep = 256;

}  // namespace

// The rebuffering threshold stays below the queue's capacity, since a full queue could not reach a
// higher one: at rate 44100 a queue of 44100 frames gives 33075, one of 88200 gives 44100.
PlaybackChannel::PlaybackChannel(int rate, size_t queue_frames)
    : start_frames_(static_cast<size_t>(rate) / 5),
      rebuffer_frames_(std::min(static_cast<size_t>(rate), std::max<size_t>(queue_frames, 1) * 3 / 4)),
      queue_(queue_frames, kOutputChannels) {}

void PlaybackChannel::Play(bool flush) {
  Status now = status_.load();
  if (now == Status::Ended) return;  // nothing more will come
  if (flush && played_before_.load()) {
    queue_.Clear();
    // A mix may have moved the status meanwhile (to Ended too, which stays).
    while (now != Status::Ended && !status_.compare_exchange_weak(now, Status::Buffering)) {
    }
    return;
  }
  // A failed exchange reloads now, so the loop ends as soon as the status is anything but Idle; a
  // channel already playing is left alone.
  while (now == Status::Idle && !status_.compare_exchange_weak(now, Status::Buffering)) {
  }
}

void PlaybackChannel::MixInto(std::span<float> mix) noexcept {
  const size_t frames = mix.size() / kOutputChannels;
  Status seen = status_.load();
  if (seen == Status::Idle || seen == Status::Ended) return;
  Status status = seen;
  if (status == Status::Buffering || status == Status::Stalled) {
    const size_t wanted = status == Status::Buffering ? start_frames_ : rebuffer_frames_;
    if (queue_.frames() < wanted && !queue_.finished()) {
      RememberSilence(frames);
      PublishRecent();
      return;
    }
    status = Status::Playing;
    played_before_.store(true);
  }

  std::array<float, kMixStep * kOutputChannels> step;
  size_t done = 0;
  while (done < frames) {
    const size_t want = std::min(kMixStep, frames - done);
    const size_t got = queue_.Pop(std::span<float>(step.data(), want * kOutputChannels));
    float* into = mix.data() + done * kOutputChannels;
    for (size_t i = 0; i < got * kOutputChannels; ++i) into[i] += step[i];
    Remember(step.data(), got);
    done += got;
    if (got < want) break;
  }
  frames_played_.fetch_add(done);
  if (done < frames) {
    RememberSilence(frames - done);
    // Asked after the short pop: if the producer pushed its last frames and finished in between,
    // the queue is not drained, so the channel stalls and the next mix plays them.
    status = queue_.drained() ? Status::Ended : Status::Stalled;
  }
  PublishRecent();
  // If a Play changed the status during this mix, its word stands.
  if (status != seen) status_.compare_exchange_strong(seen, status);
}

void PlaybackChannel::RecentMono(std::span<float, kSpectrumFrames> out) const {
  const Recent& latest = recent_.Latest();
  std::copy(latest.begin(), latest.end(), out.begin());
}

void PlaybackChannel::Remember(const float* stereo, size_t frames) noexcept {
  for (size_t i = 0; i < frames; ++i) {
    history_[history_next_] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    history_next_ = (history_next_ + 1) % kSpectrumFrames;
  }
}

void PlaybackChannel::RememberSilence(size_t frames) noexcept {
  // A full turn of zeros clears the history and brings history_next_ back to where it was, so more
  // would change nothing.
  for (size_t i = 0; i < std::min(frames, kSpectrumFrames); ++i) {
    history_[history_next_] = 0.0f;
    history_next_ = (history_next_ + 1) % kSpectrumFrames;
  }
}

void PlaybackChannel::PublishRecent() noexcept {
  Recent& copy = recent_.back();
  // Unrolls the circular history. With history_next_ at 300, entries 300 to 1023 fill the first
  // 724 places and entries 0 to 299 follow.
  const auto oldest = history_.begin() + static_cast<std::ptrdiff_t>(history_next_);
  std::copy(oldest, history_.end(), copy.begin());
  std::copy(history_.begin(), oldest, copy.begin() + static_cast<std::ptrdiff_t>(kSpectrumFrames - history_next_));
  recent_.Publish();
}

}  // namespace sonavire::engine
