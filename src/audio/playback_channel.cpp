#include "audio/playback_channel.h"

#include <algorithm>

namespace sonavire::engine {
namespace {

// Frames popped from the queue per step of a mix; bounds the stack buffer.
constexpr size_t kMixStep = 256;

}  // namespace

PlaybackChannel::PlaybackChannel(int rate, size_t queue_frames)
    : start_frames_(static_cast<size_t>(rate) / 5),
      rebuffer_frames_(std::min(static_cast<size_t>(rate), std::max<size_t>(queue_frames, 1) * 3 / 4)),
      queue_(queue_frames, kOutputChannels) {}

void PlaybackChannel::Play(bool flush) {
  std::lock_guard lock(mutex_);
  const Status now = status_.load();
  if (now == Status::Ended) return;  // nothing more will come
  if (flush && played_before_) {
    queue_.Clear();
    status_.store(Status::Buffering);
    return;
  }
  if (now == Status::Idle) status_.store(Status::Buffering);
}

void PlaybackChannel::MixInto(std::span<float> mix) noexcept {
  std::lock_guard lock(mutex_);
  const size_t frames = mix.size() / kOutputChannels;
  Status status = status_.load();
  if (status == Status::Idle || status == Status::Ended) return;
  if (status == Status::Buffering || status == Status::Stalled) {
    const size_t wanted = status == Status::Buffering ? start_frames_ : rebuffer_frames_;
    if (queue_.frames() < wanted && !queue_.finished()) {
      RememberSilenceLocked(frames);
      return;
    }
    status = Status::Playing;
    played_before_ = true;
  }

  std::array<float, kMixStep * kOutputChannels> step;
  size_t done = 0;
  while (done < frames) {
    const size_t want = std::min(kMixStep, frames - done);
    const size_t got = queue_.Pop(std::span<float>(step.data(), want * kOutputChannels));
    float* into = mix.data() + done * kOutputChannels;
    for (size_t i = 0; i < got * kOutputChannels; ++i) into[i] += step[i];
    RememberLocked(step.data(), got);
    done += got;
    if (got < want) break;
  }
  frames_played_.fetch_add(done);
  if (done < frames) {
    RememberSilenceLocked(frames - done);
    status = queue_.drained() ? Status::Ended : Status::Stalled;
  }
  status_.store(status);
}

void PlaybackChannel::RecentMono(std::span<float, kSpectrumFrames> out) const {
  std::lock_guard lock(mutex_);
  const auto oldest = recent_.begin() + static_cast<std::ptrdiff_t>(recent_next_);
  std::copy(oldest, recent_.end(), out.begin());
  std::copy(recent_.begin(), oldest, out.begin() + static_cast<std::ptrdiff_t>(kSpectrumFrames - recent_next_));
}

void PlaybackChannel::RememberLocked(const float* stereo, size_t frames) noexcept {
  for (size_t i = 0; i < frames; ++i) {
    recent_[recent_next_] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    recent_next_ = (recent_next_ + 1) % kSpectrumFrames;
  }
}

void PlaybackChannel::RememberSilenceLocked(size_t frames) noexcept {
  for (size_t i = 0; i < std::min(frames, kSpectrumFrames); ++i) {
    recent_[recent_next_] = 0.0f;
    recent_next_ = (recent_next_ + 1) % kSpectrumFrames;
  }
}

}  // namespace sonavire::engine
