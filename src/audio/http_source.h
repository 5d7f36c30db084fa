#pragma once
// One HTTP(S) transfer in its own thread (libcurl): sends Icy-MetaData: 1, follows up to
// 10 http/https redirects, verifies TLS, accepts "ICY 200 OK". Body bytes go through the
// ICY de-interleaver: audio to the ByteRing (the transfer pauses while the ring is full),
// metadata blocks to the latest-metadata slot. A transfer that delivers nothing for 10 s
// ends. When the transfer ends for any reason the ring is finished.
//
// Threads: construct, Start, Stop and destroy from one controlling thread; the getters
// may be called from any thread (they copy under the source's lock).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/byte_ring.h"

namespace sonavire::engine {

class HttpSource {
 public:
  // The ring must outlive the source.
  HttpSource(std::string url, bool want_metadata, ByteRing& ring);
  ~HttpSource();  // Stop()
  HttpSource(const HttpSource&) = delete;
  HttpSource& operator=(const HttpSource&) = delete;

  // Starts the transfer thread and blocks until the final response's headers are in
  // with a 2xx status. Throws EngineError: 20 bad URL or scheme, 31 DNS/refused/TLS/
  // timeout, 2 status outside 2xx or too many redirects, 1 out of memory, 37 otherwise.
  void Start();
  // Ends the transfer and joins its thread; safe to call twice and before Start.
  void Stop() noexcept;

  // The final response's status line and headers, each followed by a NUL, then one more
  // NUL (at most 64 KiB kept). Empty before the headers are in.
  std::string HeaderBlock() const;
  // Content-Type of the final response, empty when none.
  std::string ContentType() const;
  // Text of the latest non-empty metadata block up to its first NUL; nullopt before one.
  std::optional<std::string> LatestMetadata() const;
  // True once the transfer has ended (server closed, error, timeout or Stop).
  bool Ended() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sonavire::engine
