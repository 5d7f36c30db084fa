#include "output/output.h"

#include <algorithm>
#include <span>
#include <thread>

#include "error/engine_error.h"
#include "output/device_latency.h"

namespace sonavire::engine {
namespace {

// The device opened by the constructor only to see that there is one: SDL waits twice
// its buffer before closing it, so a short one.
constexpr uint16_t kProbeFrames = 128;
// How often Detach looks whether the callback it waits for has returned.
constexpr auto kDetachPoll = std::chrono::microseconds(200);

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Output::Output(int rate) : rate_(rate) {
  const SdlAudioDevice probe(rate, kOutputChannels, kProbeFrames, &Output::Callback,
                             this);  // paused: no callback
  const char* driver = SDL_GetCurrentAudioDriver();
  start_frames_ =
      std::max(static_cast<size_t>(rate) / 5,
               static_cast<size_t>(DeviceFirstDemandFrames(driver ? driver : "", kBufferFrames, rate)));
}

// The device's callbacks stop and its CPU account ends while SDL's thread still runs;
// then the closer waits for SDL's threads, and the subsystem goes last.
Output::~Output() { Close(); }

void Output::Open() {
  if (device_) return;
  const int64_t started = SteadyNanoseconds();
  device_.emplace(rate_, kOutputChannels, kBufferFrames, &Output::Callback, this);
  const char* driver = SDL_GetCurrentAudioDriver();
  latency_frames_.store(DeviceLatencyFrames(driver ? driver : "", device_->buffer_frames()),
                        std::memory_order_relaxed);
  device_->Resume();
  opened_at_ns_.store(started, std::memory_order_relaxed);
}

void Output::Close() {
  if (!device_) return;
  device_->Pause();   // no callback runs from here on
  measured_.reset();  // the next device's thread registers anew
  SdlAudioDevice device = std::move(*device_);
  device_.reset();
  closer_.Close(std::move(device));
}

std::chrono::steady_clock::time_point Output::opened_at() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(opened_at_ns_.load(std::memory_order_relaxed)));
}

bool Output::SoundWanted() const {
  return std::any_of(attached_.begin(), attached_.end(), [&](const auto& channel) {
    return device_ ? channel->Active() : channel->ReadyToSound();
  });
}

bool Output::DeviceLost() const { return device_ && !device_->running(); }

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

void Output::Attach(std::shared_ptr<PlaybackChannel> channel, SoundDemand* demand) {
  const auto free =
      std::find_if(slots_.begin(), slots_.end(), [](const auto& slot) { return slot.load() == nullptr; });
  if (free == slots_.end()) throw EngineError(ErrorCode::Memory, "too many streams on the output");
  attached_.push_back(channel);  // may throw: nothing changed yet
  channel->set_start_frames(start_frames_);
  channel->set_demand(demand);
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
  std::erase_if(attached_, [&](const auto& kept) {
    if (kept.get() != channel) return false;
    kept->set_demand(nullptr);
    return true;
  });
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
  // thread per device, and one device is open at a time, so the first callback's thread
  // is every callback's until Close.
  if (!measured_) measured_.emplace();
  for (auto& slot : slots_) {
    if (PlaybackChannel* channel = slot.load()) channel->MixInto(std::span<float>(samples, count));
  }
  callback_edges_.fetch_add(1, std::memory_order_release);
  ApplyGain(samples, count);
}

}  // namespace sonavire::engine
