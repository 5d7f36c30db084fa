#pragma once
// One HTTP(S) transfer in its own thread (libcurl): sends Icy-MetaData: 1, follows up to
// 10 http/https redirects (never from https back to http, nor from a public address into
// a private one: hop_guard.h), verifies TLS, accepts "ICY 200 OK". Body bytes go through the
// ICY de-interleaver: audio to the ByteRing (the transfer pauses while the ring is full),
// metadata blocks to the latest-metadata slot. A transfer that delivers nothing for 10 s
// ends. When the transfer ends for any reason the ring is finished.
//
// Threads: construct, Start, Stop and destroy from one controlling thread; Cancel and the
// getters may be called from any thread (the getters copy under the source's lock).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/engine_error.h"
#include "net/curl_setup.h"
#include "net/header_field.h"
#include "source/source.h"
#include "source/stream_join.h"
#include "tape/byte_ring.h"

namespace sonavire::engine {

class HttpSource : public Source {
 public:
  // The ring must outlive the source. With want_metadata the request asks for in-stream
  // metadata; a response that announces an icy-metaint is de-interleaved either way.
  HttpSource(std::string url, bool want_metadata, ByteRing& ring, HttpTimeouts timeouts = {});
  ~HttpSource() override;  // Stop()
  HttpSource(const HttpSource&) = delete;
  HttpSource& operator=(const HttpSource&) = delete;

  // Starts the transfer thread and blocks until the final response's headers are in
  // with a 2xx status. Throws EngineError: 20 bad URL or scheme, or one a public server
  // named that leads to an address that is not public (HttpTimeouts::reach), 31 DNS/
  // refused/TLS/timeout/no valid reply, 2 status outside 2xx, too many redirects or a
  // redirect to anything but http/https, from https to http or from a public address to
  // one that is not, 1 out of memory, 37 otherwise (also when called twice).
  // Its what() is one plain sentence for the listener, such as "The server answered 404
  // Not Found." or "Connection refused by 127.0.0.1:8000.".
  // When it throws the thread has already ended and the ring is finished.
  void Start() override;
  // Makes the transfer end soon, from any thread at any time, without waiting for it: a
  // Start under way then throws (code Unknown).
  void Cancel() noexcept override;
  // Ends the transfer and joins its thread; safe to call twice and before Start.
  void Stop() noexcept override;

  // Called on the transfer thread with the text of each metadata block as it arrives
  // (what LatestMetadata then gives). Set it before Start; it must not call the source.
  void set_metadata_listener(MetadataListener listener) override;
  // Called on the transfer thread with each run of audio accepted for the ring. Set it
  // before Start; it must not call the source.
  void set_audio_listener(AudioListener listener) override;
  // Audio goes through join (its Accept, on the transfer thread) on its way to the ring:
  // for a stream whose connections follow one another. join must outlive the transfer;
  // set it before Start.
  void set_audio_join(StreamJoin* join);
  // Called on the transfer thread once it has ended, for any reason, after EndFailure
  // (or Start's failure) is set. Unset, the ring is finished then; set, the ring is left
  // to the listener, for a stream that may go on through another transfer. Set it before
  // Start; it must not call the source.
  void set_end_listener(EndListener listener) override;
  // From now on, once the headers are in, a transfer that gets no byte for `limit` (while
  // not held back by a full ring) ends: the stall limit of a stream that plays. Until it
  // is set, HttpTimeouts::idle applies. Any thread.
  void set_stall_limit(std::chrono::milliseconds limit) noexcept override;
  // Between reads the transfer stops watching the socket (curl's receive is paused), so
  // the kernel gathers the packets; Cancel, Stop and the ring's room still wake it.
  void set_read_pause(std::chrono::milliseconds pause, std::function<bool()> may_pause) override;
  // Why the transfer ended after its headers were in (the server ended the stream, a
  // reset, a stall, ...), with retry_helps; nullopt while it runs, or when it ended before.
  std::optional<Failure> EndFailure() const override;
  // True once the transfer has ended because the server sent its whole body (a length it
  // announced, chunked data to its end, or everything up to a clean close); false while
  // it runs and after a reset, a stall, a body cut short or a Stop.
  bool EndedWithWholeBody() const;

  // The final response's status line and headers, each followed by a NUL, then one more
  // NUL (at most 64 KiB kept). Empty before the headers are in.
  std::string HeaderBlock() const;
  // The same kept lines as name/value fields (see ResponseHeaders::Fields), and the
  // status line on its own. Empty before the headers are in.
  std::vector<HeaderField> Headers() const override;
  std::string StatusLine() const override;
  // Content-Type of the final response, empty when none.
  std::string ContentType() const override;
  // The final response's URL, after the redirects followed; empty before the headers.
  std::string EffectiveUrl() const override;
  // Whether the URLs the final response names (a playlist's entries) may lead to
  // addresses that are not public (HopGuard::names_may_reach_private); true before the
  // headers are in.
  bool NamesMayReachPrivate() const;
  // Text of the latest non-empty metadata block up to its first NUL; nullopt before one.
  std::optional<std::string> LatestMetadata() const;
  // True once the transfer has ended (server closed, error, timeout or Stop).
  bool Ended() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sonavire::engine
