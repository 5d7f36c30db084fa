#pragma once
// When to try a lost stream again, and when to give up: a pure state machine the player
// drives. After a stream that played is lost, attempt 1 comes at once, then each attempt
// waits 1, 2, 4, 8, 16 s, capped at 30 s, each with up to ±15 % jitter (at least what a
// server's Retry-After asked for). After 10 failed attempts in a row, or a failure that
// trying again cannot help (see Failure::retry_helps), it gives up. A connection that
// plays again starts the count afresh.
//
// A station whose source restarts (an encoder restart, a change of presenter) answers
// 404, 410 or 503 for a few seconds while its mount is empty: such an answer (see
// StreamGone) is tried again on the same backoff until gone_window (2 minutes) has
// passed since the loss, the last attempt falling at its end; such an answer after that
// gives up. The attempt count still bounds it (with the limits above, the window ends
// first).
//
// Pure: no clock of its own (the caller says what time it is, on one steady clock), no
// threads; the jitter comes from a seeded generator. Not thread-safe. Never throws.

#include <chrono>
#include <cstdint>
#include <random>

#include "error/engine_error.h"

namespace sonavire::engine {

struct ReconnectLimits {
  int attempts = 10;                              // failed attempts in a row before giving up
  std::chrono::milliseconds first_backoff{1000};  // the wait before attempt 2; doubles after
  std::chrono::milliseconds longest_backoff{30'000};
  double jitter = 0.15;  // each wait is off by up to this share
  // How long a stream that answers as gone (StreamGone) is tried, from its loss.
  std::chrono::milliseconds gone_window{120'000};
};

// Whether `why` is the answer of a station whose stream is gone for now: 404, 410 or 503.
bool StreamGone(const Failure& why) noexcept;

class ReconnectSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Step {
    bool give_up = false;
    int attempt = 0;                    // 1-based; the one to make next
    std::chrono::milliseconds wait{0};  // before making it
  };

  explicit ReconnectSchedule(ReconnectLimits limits = {}, uint64_t seed = std::random_device{}());

  // The stream that played was lost for `why` at `now`: the first attempt, or giving up
  // when a retry cannot help.
  Step Lost(const Failure& why, TimePoint now);
  // The attempt just made failed for `why`, found at `now`: the next one, or giving up.
  Step AttemptFailed(const Failure& why, TimePoint now);
  // The attempt just made plays: the next loss starts at attempt 1 again.
  void Connected() { attempt_ = 0; }

  const ReconnectLimits& limits() const { return limits_; }

 private:
  Step Next(const Failure& why, TimePoint now);
  std::chrono::milliseconds BackoffBefore(int attempt);

  ReconnectLimits limits_;
  std::mt19937_64 random_;
  int attempt_ = 0;  // attempts made since the loss
  TimePoint lost_at_{};
};

}  // namespace sonavire::engine
