/*
 * Runs one station from URL to playable audio: a source fills the byte ring, a decoder thread
 * turns the ring into frames and pushes them into the channel's queue. Open starts both and waits
 * until the decoder has recognised the format or failed. After that Lost reports an ended
 * transfer, and Rejoin puts a new source on the same ring while the decoder carries on. The mutex
 * guards the phase, the flags and the source pointers shared between threads.
 */
#include "audio/stream.h"

#include <new>
#include <optional>
#include <utility>

#include "audio/cpu_meter.h"
#include "audio/decoder.h"
#include "audio/engine_error.h"
#include "audio/failure_detail.h"

namespace sonavire::engine {
namespace {

size_t QueueFrames(int rate, std::chrono::milliseconds length) {
  return static_cast<size_t>(static_cast<int64_t>(rate) * length.count() / 1000);
}

}  // namespace

// NewSource uses the URL, limits, listener and ring, so source_ must stay declared after those
// members.
Stream::Stream(std::string url, bool want_metadata, int output_rate, StreamLimits limits,
               HttpSource::MetadataListener on_metadata)
    : url_(std::move(url)),
      want_metadata_(want_metadata),
      output_rate_(output_rate),
      limits_(limits),
      on_metadata_(std::move(on_metadata)),
      ring_(limits.ring_bytes),
      channel_(std::make_shared<PlaybackChannel>(output_rate, QueueFrames(output_rate, limits.queue))),
      source_(NewSource()) {}

// The end listener holds this, so a source must be stopped before the stream goes.
std::unique_ptr<HttpSource> Stream::NewSource() {
  auto source = std::make_unique<HttpSource>(url_, want_metadata_, ring_, limits_.http);
  source->set_metadata_listener(on_metadata_);
  source->set_end_listener([this] { OnTransferEnded(); });
  source->set_audio_join(&join_);
  return source;
}

// Before playback a transfer's end is the end of the stream, so the ring is finished and the
// decoder can run out. Once playing, the ring stays open for Rejoin to feed, until Finish or an
// abort.
void Stream::OnTransferEnded() noexcept {
  std::lock_guard lock(mutex_);
  if (!playing_) {
    ended_early_ = true;
    ring_.Finish();
  }
}

Stream::~Stream() { Close(); }

void Stream::Open() {
  try {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    }
    source_->Start();
    decoder_thread_ = std::thread([this, type = source_->ContentType()]() mutable { DecodeLoop(std::move(type)); });

    std::unique_lock lock(mutex_);
    // The wait ends early on a recognised format, a decoder failure or Cancel; decided is false
    // when first_audio passed with none of them.
    const bool decided = changed_.wait_for(lock, limits_.first_audio, [&] {
      return phase_ != Phase::Opening || cancelled_;
    });
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    if (phase_ == Phase::Recognised) {
      // It plays: from now on a transfer that goes quiet is lost, not waited for.
      if (!ended_early_) {
        // Skipped when the transfer has already ended: its ring is finished, so there is nothing
        // to rejoin and Lost keeps returning nullopt.
        playing_ = true;
        if (limits_.stall.count() > 0) source_->set_stall_limit(limits_.stall);
      }
      return;
    }
    if (phase_ == Phase::Failed) throw EngineError(failure_code_, failure_text_);
    if (!decided)
      throw EngineError(ErrorCode::Network, "No audio arrived for " + DurationWords(limits_.first_audio) + ".");
  } catch (...) {
    // Stops the transfer and joins the decoder before the caller sees the exception, so no thread
    // is left running after a failed Open.
    Close();
    throw;
  }
}

std::optional<Failure> Stream::Lost() const {
  std::lock_guard lock(mutex_);
  if (!playing_ || cancelled_ || joining_ != nullptr) return std::nullopt;
  return source_->EndFailure();
}

void Stream::Rejoin() {
  std::unique_ptr<HttpSource> source = NewSource();
  join_.BeginConnection();  // the lost transfer has ended: nothing else feeds the join
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    // Published before Start, which blocks without the mutex held, so that Cancel can reach the
    // new source meanwhile.
    joining_ = source.get();
  }
  try {
    source->Start();
  } catch (...) {
    std::lock_guard lock(mutex_);
    // Cleared under the lock before unwinding destroys the new source, so Cancel cannot use a
    // dangling pointer. The old source_ stays in place, and Lost can report it again.
    joining_ = nullptr;
    throw;
  }
  std::unique_ptr<HttpSource> old;
  {
    std::lock_guard lock(mutex_);
    joining_ = nullptr;
    if (limits_.stall.count() > 0) source->set_stall_limit(limits_.stall);
    // Swapped under the lock because Lost, Cancel and the header getters use source_ from other
    // calls.
    old = std::exchange(source_, std::move(source));
  }
  old->Stop();  // it has ended: this only joins its thread
}

void Stream::Finish() noexcept { ring_.Finish(); }

// Signals everything that may be waiting but joins nothing; the threads are joined in Close. The
// flag is set under the mutex so that Open cannot miss it between testing its condition and going
// to sleep.
void Stream::Cancel() noexcept {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    source_->Cancel();
    if (joining_ != nullptr) joining_->Cancel();
  }
  changed_.notify_all();
  ring_.Abort();  // the decoder gives up on an aborted ring
  channel_->queue().Abort();
}

std::string Stream::status_line() const {
  std::lock_guard lock(mutex_);
  return source_->StatusLine();
}

std::vector<HeaderField> Stream::headers() const {
  std::lock_guard lock(mutex_);
  return source_->Headers();
}

float Stream::buffer_fill() const {
  const PcmQueue& queue = channel_->queue();
  return static_cast<float>(queue.frames()) / static_cast<float>(queue.capacity_frames());
}

// Both buffers are aborted before the joins: a decoder asleep in Push on a full queue would
// otherwise never return. The thread is not joinable when Open failed before creating it or when
// Close has already run.
void Stream::Close() noexcept {
  ring_.Abort();
  channel_->queue().Abort();
  source_->Stop();  // source_ changes only on this thread (Rejoin)
  if (decoder_thread_.joinable()) decoder_thread_.join();
}

std::string Stream::format_name() const {
  std::lock_guard lock(mutex_);
  return format_name_;
}

// Errors are passed to Open through phase_ and the failure fields while the format is still
// unrecognised. Later ones just end the loop, since Open no longer waits for them.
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
  // Wakes Open after a failure too, as the handlers above set the phase without notifying.
  changed_.notify_all();
}

}  // namespace sonavire::engine
