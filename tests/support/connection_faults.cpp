/*
 * Decides from the configured counts which connections are answered with 503 or 404 and when a
 * stream drops or stalls. Negative counts are refused at construction.
 */
#include "connection_faults.h"

#include <stdexcept>

namespace sonavire::test {

ConnectionFaults::ConnectionFaults(const StationConfig& config)
    : drop_after_seconds_(config.drop_after_seconds),
      drop_count_(config.drop_count),
      stall_after_seconds_(config.stall_after_seconds),
      answered_503_(config.reconnects_answered_503),
      answered_404_(config.reconnects_answered_404) {
  if (drop_count_ < 0) throw std::invalid_argument("test station: drop_count is negative");
  if (answered_503_ < 0) {
    throw std::invalid_argument("test station: reconnects_answered_503 is negative");
  }
  if (answered_404_ < 0) {
    throw std::invalid_argument("test station: reconnects_answered_404 is negative");
  }
}

bool ConnectionFaults::answers_503(int number) const { return number >= 2 && number <= answered_503_ + 1; }

bool ConnectionFaults::answers_404(int number) const {
  // With two 503s and one 404, connections 2 and 3 get 503 and `first` is 4, the only one to get
  // 404.
  const int first = answered_503_ + 2;
  return number >= first && number < first + answered_404_;
}

StreamLimits ConnectionFaults::begin_stream(int number) {
  // Drops count streams begun, not connections, so one answered with an error uses up no drop.
  // Each call counts as a new stream.
  const int stream = streams_begun_.fetch_add(1) + 1;
  StreamLimits limits;
  if (drop_after_seconds_ > 0 && (drop_count_ == 0 || stream <= drop_count_)) {
    limits.drop_after_seconds = drop_after_seconds_;
  }
  if (stall_after_seconds_ > 0 && number == 1) limits.stall_after_seconds = stall_after_seconds_;
  return limits;
}

}  // namespace sonavire::test
