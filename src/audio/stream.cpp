#include "audio/stream.h"

#include <algorithm>
#include <new>
#include <utility>

#include "audio/cpu_meter.h"
#include "audio/decoder.h"
#include "audio/engine_error.h"
#include "text/ascii.h"

namespace sonavire::engine {
namespace {

size_t QueueFrames(int rate, std::chrono::milliseconds length) {
  return static_cast<size_t>(static_cast<int64_t>(rate) * length.count() / 1000);
}

}  // namespace

Stream::Stream(std::string url, bool want_metadata, int output_rate, StreamLimits limits)
    : output_rate_(output_rate),
      limits_(limits),
      ring_(limits.ring_bytes),
      channel_(std::make_shared<PlaybackChannel>(output_rate, QueueFrames(output_rate, limits.queue))),
      source_(std::move(url), want_metadata, ring_, limits.http) {}

Stream::~Stream() { Close(); }

void Stream::Open() {
  try {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) throw EngineError(ErrorCode::Unknown, "cancelled");
    }
    source_.Start();
    decoder_thread_ = std::thread([this, type = source_.ContentType()]() mutable { DecodeLoop(std::move(type)); });

    std::unique_lock lock(mutex_);
    const bool decided = changed_.wait_for(lock, limits_.first_audio, [&] {
      return phase_ != Phase::Opening || cancelled_;
    });
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "cancelled");
    if (phase_ == Phase::Recognised) return;
    if (phase_ == Phase::Failed) throw EngineError(failure_code_, failure_text_);
    if (!decided) throw EngineError(ErrorCode::Network, "no audio recognised in time");
  } catch (...) {
    Close();
    throw;
  }
}

void Stream::Cancel() noexcept {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
  ring_.Abort();  // the transfer and the decoder both give up on an aborted ring
  channel_->queue().Abort();
}

std::string Stream::status_line() const {
  const std::string block = source_.HeaderBlock();
  return block.substr(0, block.find('\0'));
}

std::vector<HeaderField> Stream::headers() const {
  std::vector<HeaderField> fields;
  const std::string block = source_.HeaderBlock();
  std::string_view rest(block);
  rest.remove_prefix(std::min(rest.size(), rest.find('\0') + 1));  // the status line
  while (!rest.empty() && rest.front() != '\0') {
    const std::string_view line = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fields.push_back(HeaderField{std::string(TrimBlanks(line.substr(0, colon))),
                                 std::string(TrimBlanks(line.substr(colon + 1)))});
  }
  return fields;
}

float Stream::buffer_fill() const {
  const PcmQueue& queue = channel_->queue();
  return static_cast<float>(queue.frames()) / static_cast<float>(queue.capacity_frames());
}

void Stream::Close() noexcept {
  ring_.Abort();
  channel_->queue().Abort();
  source_.Stop();
  if (decoder_thread_.joinable()) decoder_thread_.join();
}

std::string Stream::format_name() const {
  std::lock_guard lock(mutex_);
  return format_name_;
}

void Stream::DecodeLoop(std::string content_type) noexcept {
  CpuMeter::ThreadScope measured;
  PcmQueue& queue = channel_->queue();
  bool recognised = false;
  try {
    Decoder decoder(ring_, content_type, output_rate_);
    decoder.Open();
    {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Recognised;
      format_name_ = decoder.format_name();
    }
    changed_.notify_all();
    recognised = true;
    for (std::span<const float> audio = decoder.Next(); !audio.empty(); audio = decoder.Next()) {
      if (!queue.Push(audio)) break;  // the stream is closing
    }
  } catch (const EngineError& error) {
    if (!recognised) {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Failed;
      failure_code_ = error.code();
      failure_text_ = error.what();
    }
  } catch (const std::bad_alloc&) {
    if (!recognised) {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Failed;
      failure_code_ = ErrorCode::Memory;
      failure_text_ = "out of memory";
    }
  } catch (...) {
    if (!recognised) {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Failed;
      failure_code_ = ErrorCode::Unknown;
      failure_text_ = "unexpected failure in the decoder";
    }
  }
  // Whatever ended the stream, what was decoded plays out and the channel then ends.
  queue.Finish();
  changed_.notify_all();
}

}  // namespace sonavire::engine
