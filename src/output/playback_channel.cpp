#include "output/playback_channel.h"

#include <algorithm>

namespace sonavire::engine {
namespace {

// Frames popped from the queue per step of a mix; bounds the stack buffer.
constexpr size_t kMixStep = 256;

int64_t Nanoseconds(PlaybackChannel::Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

std::optional<PlaybackChannel::Clock::time_point> TimeOf(int64_t nanoseconds) {
  if (nanoseconds == 0) return std::nullopt;
  return PlaybackChannel::Clock::time_point(std::chrono::nanoseconds(nanoseconds));
}

}  // namespace

PlaybackChannel::PlaybackChannel(int rate, size_t queue_frames)
    : rate_(rate),
      rebuffer_frames_(std::min(static_cast<size_t>(rate), std::max<size_t>(queue_frames, 1) * 3 / 4)),
      queue_(queue_frames, kOutputChannels),
      start_frames_(static_cast<size_t>(rate) / 5) {}

void PlaybackChannel::set_start_frames(size_t frames) noexcept {
  const size_t least = static_cast<size_t>(rate_) / 5;
  const size_t most = std::max(least, queue_.capacity_frames() * 3 / 4);
  start_frames_.store(std::clamp(frames, least, most), std::memory_order_relaxed);
}

bool PlaybackChannel::Queue(std::span<const float> samples) {
  const bool taken = queue_.Push(samples);
  AnnounceIfReady();
  return taken;
}

void PlaybackChannel::FinishQueue() {
  queue_.Finish();
  AnnounceIfReady();
}

void PlaybackChannel::Play(bool flush) {
  Status now = status_.load();
  if (now == Status::Ended) return;  // nothing more will come
  if (flush && played_before_.load()) {
    queue_.Clear();
    // A mix may have moved the status meanwhile (to Ended too, which stays).
    while (now != Status::Ended && !status_.compare_exchange_weak(now, Status::Buffering)) {
    }
  } else {
    while (now == Status::Idle && !status_.compare_exchange_weak(now, Status::Buffering)) {
    }
    if (now != Status::Idle) return;  // already under way: goes on as it is
  }
  announced_.store(false);
  AnnounceIfReady();
}

bool PlaybackChannel::Active() const {
  const Status now = status_.load();
  return now == Status::Buffering || now == Status::Playing || now == Status::Stalled;
}

bool PlaybackChannel::ReadyToSound() const {
  switch (status_.load()) {
    case Status::Playing:
    case Status::Stalled:
      return true;
    case Status::Buffering:
      return queue_.frames() >= start_frames() || queue_.finished();
    case Status::Idle:
    case Status::Ended:
      break;
  }
  return false;
}

void PlaybackChannel::AnnounceIfReady() noexcept {
  if (status_.load() != Status::Buffering) return;
  if (queue_.frames() < start_frames() && !queue_.finished()) return;
  if (announced_.exchange(true)) return;
  int64_t unset = 0;
  ready_at_ns_.compare_exchange_strong(unset, Nanoseconds(Clock::now()));
  if (SoundDemand* demand = demand_.load()) demand->AudioReady();
}

std::optional<PlaybackChannel::Clock::time_point> PlaybackChannel::ready_at() const {
  return TimeOf(ready_at_ns_.load());
}

std::optional<PlaybackChannel::Clock::time_point> PlaybackChannel::first_mix_at() const {
  return TimeOf(first_mix_at_ns_.load());
}

void PlaybackChannel::MixInto(std::span<float> mix) noexcept {
  const size_t frames = mix.size() / kOutputChannels;
  Status seen = status_.load();
  if (seen == Status::Idle || seen == Status::Ended) return;
  Status status = seen;
  if (status == Status::Buffering || status == Status::Stalled) {
    const size_t wanted = status == Status::Buffering ? start_frames() : rebuffer_frames_;
    if (queue_.frames() < wanted && !queue_.finished()) {
      RememberSilence(frames);
      PublishRecent(frames, queue_.frames_taken(), 0);
      return;
    }
    status = Status::Playing;
    if (!played_before_.exchange(true)) first_mix_at_ns_.store(Nanoseconds(Clock::now()));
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
    status = queue_.drained() ? Status::Ended : Status::Stalled;
  }
  const uint64_t audio_end = queue_.frames_taken();
  PublishRecent(frames, audio_end - std::min<uint64_t>(audio_end, done), done);
  // If a Play changed the status during this mix, its word stands.
  if (status != seen) status_.compare_exchange_strong(seen, status);
}

void PlaybackChannel::RecentMono(std::span<float, kSpectrumFrames> out, Clock::time_point now) const {
  const Recent& latest = recent_.Latest();
  // Frames of the latest mix heard by now, of those kept.
  const double elapsed_s = std::chrono::duration<double>(now - latest.mixed_at).count();
  const double into_mix =
      std::clamp(elapsed_s * rate_, 0.0, static_cast<double>(latest.skipped_frames + latest.mix_frames));
  const size_t heard = std::max(static_cast<size_t>(into_mix), latest.skipped_frames) - latest.skipped_frames;
  const size_t end = kRecentFrames - latest.mix_frames + heard;
  std::copy(latest.mono.begin() + static_cast<std::ptrdiff_t>(end - kSpectrumFrames),
            latest.mono.begin() + static_cast<std::ptrdiff_t>(end), out.begin());
}

void PlaybackChannel::Remember(const float* stereo, size_t frames) noexcept {
  for (size_t i = 0; i < frames; ++i) {
    history_[history_next_] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    if (++history_next_ == kRecentFrames) history_next_ = 0;
  }
}

void PlaybackChannel::RememberSilence(size_t frames) noexcept {
  for (size_t i = 0; i < std::min(frames, kRecentFrames); ++i) {
    history_[history_next_] = 0.0f;
    if (++history_next_ == kRecentFrames) history_next_ = 0;
  }
}

void PlaybackChannel::PublishRecent(size_t mix_frames, uint64_t audio_first, uint64_t audio_frames) noexcept {
  if (mix_count_ == kMixRecords) {
    std::copy(mixes_.begin() + 1, mixes_.end(), mixes_.begin());
    --mix_count_;
  }
  mixes_[mix_count_++] = MixRecord{device_frames_, mix_frames, audio_first, audio_frames};
  device_frames_ += mix_frames;

  Recent& copy = recent_.back();
  copy.mixes = mixes_;
  copy.mix_count = mix_count_;
  copy.mixed_at = Clock::now();
  copy.mix_frames = std::min(mix_frames, kLongestMixFrames);
  copy.skipped_frames = mix_frames - copy.mix_frames;
  // Only the frames a reader can ask for: the latest mix's and the 1024 before them, at
  // the end of the copy, oldest first (the rest of it is never read).
  const size_t wanted = kSpectrumFrames + copy.mix_frames;
  size_t from = (history_next_ + kRecentFrames - wanted) % kRecentFrames;
  auto into = copy.mono.begin() + static_cast<std::ptrdiff_t>(kRecentFrames - wanted);
  const size_t first_part = std::min(wanted, kRecentFrames - from);
  into = std::copy_n(history_.begin() + static_cast<std::ptrdiff_t>(from), first_part, into);
  std::copy_n(history_.begin(), wanted - first_part, into);
  recent_.Publish();
}

uint64_t PlaybackChannel::HeardFrame(Clock::time_point now, uint64_t latency_frames) const {
  const Recent& latest = recent_.Latest();
  if (latest.mix_count == 0) return 0;
  const MixRecord& newest = latest.mixes[latest.mix_count - 1];
  // The device frame playing now: the latest mix began to play `latency_frames` after it
  // was taken, and nothing plays past what was handed over.
  const double elapsed = std::chrono::duration<double>(now - latest.mixed_at).count() * rate_;
  const double playing =
      std::min(static_cast<double>(newest.device_start) + elapsed - static_cast<double>(latency_frames),
               static_cast<double>(newest.device_start + newest.frames));
  for (size_t i = latest.mix_count; i-- > 0;) {
    const MixRecord& mix = latest.mixes[i];
    if (playing < static_cast<double>(mix.device_start)) continue;
    const uint64_t into =
        std::min(static_cast<uint64_t>(playing - static_cast<double>(mix.device_start)), mix.frames);
    return mix.audio_first + std::min(into, mix.audio_frames);
  }
  return latest.mixes[0].audio_first;  // still in a mix older than those kept
}

std::optional<PlaybackChannel::Clock::time_point> PlaybackChannel::WhenHeard(uint64_t frame,
                                                                             uint64_t latency_frames) const {
  const Recent& latest = recent_.Latest();
  if (latest.mix_count == 0) return std::nullopt;
  const MixRecord& newest = latest.mixes[latest.mix_count - 1];
  // The device frame that plays it: in the mix that took it, at the start of the first
  // mix after it when it was dropped, or after the latest mix as the queue goes on.
  uint64_t device = newest.device_start + newest.frames +
                    (frame - std::min(frame, newest.audio_first + newest.audio_frames));
  for (size_t i = 0; i < latest.mix_count; ++i) {
    const MixRecord& mix = latest.mixes[i];
    if (frame < mix.audio_first + mix.audio_frames) {
      device = mix.device_start + (frame - std::min(frame, mix.audio_first));
      break;
    }
  }
  // It is heard once the frame after it plays.
  const double after_mix =
      static_cast<double>(device + 1 + latency_frames) - static_cast<double>(newest.device_start);
  return latest.mixed_at +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after_mix / rate_));
}

}  // namespace sonavire::engine
