#pragma once
// Where a stream's compressed audio comes from: one HTTP transfer of a continuous stream
// (HttpSource), or a live HLS presentation fetched segment by segment (HlsSource). A
// source fills the stream's byte ring from a thread of its own and reports why it ended.
//
// Threads: construct, Start, Stop and destroy from one controlling thread; Cancel and the
// getters from any thread. Listeners are set before Start and called on the source's
// thread; they must not call the source.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/engine_error.h"
#include "net/header_field.h"

namespace sonavire::engine {

class Source {
 public:
  virtual ~Source() = default;

  // Starts the source's thread and blocks until the stream's first response is in (for
  // HTTP, its headers with a 2xx status). Throws EngineError with the failure; the
  // thread has ended then.
  virtual void Start() = 0;
  // Makes the source end soon, without waiting; a Start under way then throws (Unknown).
  virtual void Cancel() noexcept = 0;
  // Ends the source and joins its thread; safe to call twice and before Start.
  virtual void Stop() noexcept = 0;

  // The text of each metadata block (ICY), or each title found in the stream (HLS), and
  // where it stands in the stream: `offset` counts the stream's audio bytes that went
  // into the ring before it (after de-interleaving, and after a rejoin's repeats were
  // dropped), in the ring's positions (ByteRing::total_written), bytes waiting to go in
  // included. The audio that follows the block starts at that offset.
  using MetadataListener = std::function<void(const std::string& text, uint64_t offset)>;
  virtual void set_metadata_listener(MetadataListener listener) = 0;
  // Each run of bytes on its way into the ring, as it is accepted, with the ring
  // position of its first byte (see MetadataListener): the stream's audio exactly as the
  // decoder will read it. For HLS, what the source writes: segments' media and their
  // initialisation sections.
  using AudioListener = std::function<void(std::span<const uint8_t> audio, uint64_t offset)>;
  virtual void set_audio_listener(AudioListener listener) = 0;
  // Called once the source has ended, for any reason, after EndFailure is set.
  using EndListener = std::function<void()>;
  virtual void set_end_listener(EndListener listener) = 0;
  // From now on, no new audio for `limit` ends the source (the stream plays). Any thread.
  virtual void set_stall_limit(std::chrono::milliseconds limit) noexcept = 0;
  // From now on the source may wait up to `pause` after a read before it reads again,
  // whenever may_pause says so, so that one read takes what arrived meanwhile: for a
  // stream that plays from a full buffer, a wakeup per pause instead of one per packet.
  // may_pause is called on the source's thread; it must be quick and must not call the
  // source. A pause of 0 reads as data comes (the default). Any thread.
  virtual void set_read_pause(std::chrono::milliseconds pause, std::function<bool()> may_pause) {
    (void)pause;
    (void)may_pause;
  }

  // Why the source ended after Start succeeded, with retry_helps; nullopt while it runs.
  virtual std::optional<Failure> EndFailure() const = 0;
  // The status line and header fields shown for the stream; empty before Start.
  virtual std::string StatusLine() const = 0;
  virtual std::vector<HeaderField> Headers() const = 0;
  // The type of what goes into the ring, as a hint for the decoder; may be empty.
  virtual std::string ContentType() const = 0;
  // The URL the stream's data comes from, after redirects; empty before Start.
  virtual std::string EffectiveUrl() const = 0;
};

}  // namespace sonavire::engine
