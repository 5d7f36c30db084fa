#pragma once
// Which of the connection-level faults of a StationConfig (drops, stalls, 503s, 404s) hit which
// connection. The station asks; the exchange acts.

#include <atomic>

#include "test_station.h"

namespace sonavire::test {

// Limits on one connection's stream, in seconds of audio sent; < 0: none.
struct StreamLimits {
  double drop_after_seconds = -1.0;   // then the station drops the connection
  double stall_after_seconds = -1.0;  // then it sends nothing more until the client leaves
};

// Any thread: the counter is atomic, everything else fixed at construction.
class ConnectionFaults {
 public:
  // Throws std::invalid_argument for a negative drop_count, reconnects_answered_503 or
  // reconnects_answered_404.
  explicit ConnectionFaults(const StationConfig& config);

  // Connection `number` (1 for the first accepted) gets the 503 answer.
  bool answers_503(int number) const;
  // Connection `number` gets the 404 answer of a mount without its source.
  bool answers_404(int number) const;
  // Connection `number` begins streaming audio: counts it (for drop_count) and says which
  // limits hold for its stream. Call once per connection.
  StreamLimits begin_stream(int number);

 private:
  double drop_after_seconds_;
  int drop_count_;
  double stall_after_seconds_;
  int answered_503_;
  int answered_404_;
  std::atomic<int> streams_begun_{0};
};

}  // namespace sonavire::test
