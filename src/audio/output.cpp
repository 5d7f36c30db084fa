#include "audio/output.h"

#include <algorithm>
#include <optional>
#include <span>

#include "audio/cpu_meter.h"

namespace sonavire::engine {
namespace {

// About 46 ms at 44100 Hz. Sound starts as soon as with half the size (the sound server
// buffers about one callback of silence ahead either way), at half the wakeups of the
// sound server's client; short enough that each 50 ms spectrum pass sees fresh audio.
constexpr uint16_t kBufferFrames = 2048;
// Channels the list holds without growing while the device thread reads it.
constexpr size_t kChannelsReserved = 8;

}  // namespace

Output::Output(int rate)
    : rate_(rate), device_(rate, kOutputChannels, kBufferFrames, &Output::Callback, this) {
  // The device is paused until Start, so its thread does not read the list yet.
  channels_.reserve(kChannelsReserved);
}

Output::~Output() = default;

void Output::Start() { device_.Resume(); }

void Output::Attach(std::shared_ptr<PlaybackChannel> channel) {
  std::lock_guard lock(mutex_);
  channels_.push_back(std::move(channel));
}

void Output::Detach(const PlaybackChannel* channel) {
  std::lock_guard lock(mutex_);
  std::erase_if(channels_, [&](const auto& attached) { return attached.get() == channel; });
}

void Output::Callback(void* self, Uint8* stream, int length) {
  // SDL's audio thread is an engine thread as long as the device is open.
  thread_local std::optional<CpuMeter::ThreadScope> measured;
  if (!measured) measured.emplace();
  static_cast<Output*>(self)->Mix(reinterpret_cast<float*>(stream),
                                  static_cast<size_t>(length) / sizeof(float));
}

void Output::Mix(float* samples, size_t count) noexcept {
  std::fill(samples, samples + count, 0.0f);
  std::lock_guard lock(mutex_);
  for (const auto& channel : channels_) channel->MixInto(std::span<float>(samples, count));
}

}  // namespace sonavire::engine
