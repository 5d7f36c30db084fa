#pragma once
// A plain socket client for checking by hand what a station sends: the response head byte
// for byte, then the body, de-chunked and de-interleaved by helpers that share no code with
// the station.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace sonavire::test {

// One thread at a time.
class LoopbackClient {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Connects to 127.0.0.1:port. Throws std::runtime_error when it cannot.
  explicit LoopbackClient(uint16_t port);

  // Sends "GET <target> HTTP/1.0", a Host header, "Icy-MetaData: 1" when asked, and the
  // blank line. Throws std::runtime_error when the send fails.
  void send_request(std::string_view target = "/stream", bool icy_metadata = true);
  void send_raw(std::string_view bytes);

  // Reads until the response head is complete (through its blank line), the server closes
  // or `timeout` passes; true when a head is complete.
  bool read_head(Duration timeout);
  // Reads until the body holds at least `bytes`, the server closes or `timeout` passes.
  void read_body(size_t bytes, Duration timeout);
  // Reads whatever arrives for `duration` (stops early if the server closes).
  void read_for(Duration duration);
  // Reads until the server closes or `timeout` passes; true when it closed.
  bool read_to_close(Duration timeout);

  const std::string& head() const { return head_; }
  const std::string& body() const { return body_; }
  // Everything received, head and body, in order.
  std::string received() const { return head_ + body_; }
  bool closed_by_server() const { return closed_; }
  // The connection ended in a reset (ECONNRESET) rather than an orderly close.
  bool reset_by_server() const { return reset_; }
  // Drops our end of the connection at once.
  void disconnect() { socket_.reset(); }

 private:
  // One poll-and-read of up to `timeout`; false when nothing more can come.
  bool read_once(Duration timeout);
  void split_head();

  UniqueFd socket_;
  std::string head_;
  std::string body_;
  bool head_complete_ = false;
  bool closed_ = false;
  bool reset_ = false;
};

struct ResponseHead {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed

  // Every value of headers with this name (ASCII case-insensitive), in order.
  std::vector<std::string> values(std::string_view name) const;
  // The first value, if any.
  std::optional<std::string> value(std::string_view name) const;
};
ResponseHead ParseResponseHead(std::string_view head);

// A body split at its metadata boundaries.
struct IcyBlock {
  uint8_t length_byte = 0;
  std::string payload;    // as received, possibly cut short
  bool complete = false;  // all length_byte * 16 bytes arrived
};
struct IcyBody {
  std::string audio;                   // every audio byte, in order
  std::vector<IcyBlock> blocks;        // every block, the 1-byte empty ones included
  int64_t audio_after_last_block = 0;  // audio bytes since the last block ended
};
// De-interleaves `body` for `metaint` (> 0) by the rules of ICY metadata.
IcyBody SplitIcyBody(std::string_view body, int64_t metaint);

// The text between "StreamTitle='" and the last "';" of a payload (NULs ignored); nothing
// when it has no StreamTitle.
std::optional<std::string> StreamTitleOf(std::string_view payload);

struct Dechunked {
  std::string data;           // the payload of every complete chunk, in order
  std::vector<size_t> sizes;  // each complete chunk's size
  bool well_formed = true;    // false at a malformed size line or chunk end
};
// Undoes HTTP/1.1 chunked transfer coding as far as complete chunks go.
Dechunked Dechunk(std::string_view body);

}  // namespace sonavire::test
