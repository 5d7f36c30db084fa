#include "audio/output.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "audio/engine_error.h"

namespace sonavire::engine {
namespace {

// About 46 ms at 44100 Hz. Sound starts as soon as with half the size (the sound server
// buffers about one callback of silence ahead either way), at half the wakeups of the
// sound server's client; short enough that each 50 ms spectrum pass sees fresh audio.
constexpr uint16_t kBufferFrames = 2048;
// How often Detach looks whether the callback it waits for has returned.
constexpr auto kDetachPoll = std::chrono::microseconds(200);

}  // namespace

Output::Output(int rate)
    : rate_(rate), device_(rate, kOutputChannels, kBufferFrames, &Output::Callback, this) {}

// The device closes first (its thread has ended when SDL returns), then the callback
// thread's CPU account goes; the time that thread used since the last reading is not
// counted any more, which matters to nobody once the output is going. Pausing the device
// first would keep the account exact, but a paused device takes about a second to close
// on a PulseAudio server, and the program's exit waits for it.
Output::~Output() = default;

void Output::Start() {
  started_ = true;
  device_.Resume();
}

bool Output::DeviceLost() const { return started_ && !device_.running(); }

void Output::Reopen() {
  { SdlAudioDevice lost = std::move(device_); }  // closed: its thread has ended
  measured_.reset();                               // the new device's thread registers anew
  device_ = SdlAudioDevice(rate_, kOutputChannels, kBufferFrames, &Output::Callback, this);
  if (started_) device_.Resume();
}

void Output::DropOldestWhileLost() {
  std::array<float, 1024 * kOutputChannels> scratch;
  for (const auto& channel : attached_) {
    PcmQueue& queue = channel->queue();
    const size_t keep = queue.capacity_frames() / 2;
    while (queue.frames() > keep) {
      const size_t frames = std::min(queue.frames() - keep, scratch.size() / kOutputChannels);
      if (queue.Pop(std::span<float>(scratch.data(), frames * kOutputChannels)) == 0) break;
    }
  }
}

void Output::Attach(std::shared_ptr<PlaybackChannel> channel) {
  const auto free = std::find_if(slots_.begin(), slots_.end(), [](const auto& slot) { return slot.load() == nullptr; });
  if (free == slots_.end()) throw EngineError(ErrorCode::Memory, "too many streams on the output");
  attached_.push_back(channel);  // may throw: nothing changed yet
  free->store(channel.get());
}

void Output::Detach(const PlaybackChannel* channel) {
  if (channel == nullptr) return;
  bool found = false;
  for (auto& slot : slots_) {
    if (slot.load() == channel) {
      slot.store(nullptr);  // seq_cst: ordered before the read of callback_edges_ below
      found = true;
    }
  }
  if (!found) return;
  // A callback that entered before the slot emptied may still mix the channel; one that
  // enters later reads the empty slot. Wait for the first kind to leave.
  const uint64_t edges = callback_edges_.load();
  if (edges % 2 == 1) {
    while (callback_edges_.load() == edges) std::this_thread::sleep_for(kDetachPoll);
  }
  std::erase_if(attached_, [&](const auto& kept) { return kept.get() == channel; });
}

void Output::Callback(void* self, Uint8* stream, int length) {
  static_cast<Output*>(self)->Mix(reinterpret_cast<float*>(stream),
                                  static_cast<size_t>(length) / sizeof(float));
}

void Output::ApplyGain(float* samples, size_t count) noexcept {
  const float target = target_gain_.load(std::memory_order_relaxed);
  if (gain_ == target && target == 1.0f) return;
  constexpr size_t kChannels = 2;
  const float step = (target - gain_) / static_cast<float>(kGainRampFrames);
  for (size_t frame = 0; frame + kChannels <= count; frame += kChannels) {
    if (gain_ != target) {
      gain_ += step;
      if ((step > 0 && gain_ > target) || (step < 0 && gain_ < target)) gain_ = target;
    }
    samples[frame] *= gain_;
    samples[frame + 1] *= gain_;
  }
}

void Output::Mix(float* samples, size_t count) noexcept {
  std::fill(samples, samples + count, 0.0f);
  callback_edges_.fetch_add(1);  // seq_cst: ordered before the reads of the slots
  // SDL's audio thread is an engine thread as long as the device is open; SDL runs one
  // thread per device, so the first callback's thread is every callback's.
  if (!measured_) measured_.emplace();
  for (auto& slot : slots_) {
    if (PlaybackChannel* channel = slot.load()) channel->MixInto(std::span<float>(samples, count));
  }
  callback_edges_.fetch_add(1, std::memory_order_release);
  ApplyGain(samples, count);
}

}  // namespace sonavire::engine
