/*
 * Both entry points end in one shared step, which either gives up or counts the next attempt and
 * works out its wait; only the loss of a playing stream first resets the count.
 */
#include "audio/reconnect_schedule.h"

#include <algorithm>

namespace sonavire::engine {

ReconnectSchedule::ReconnectSchedule(ReconnectLimits limits, uint64_t seed) : limits_(limits), random_(seed) {}

ReconnectSchedule::Step ReconnectSchedule::Lost(const Failure& why) {
  attempt_ = 0;
  return Next(why);
}

ReconnectSchedule::Step ReconnectSchedule::AttemptFailed(const Failure& why) { return Next(why); }

ReconnectSchedule::Step ReconnectSchedule::Next(const Failure& why) {
  if (!why.retry_helps || attempt_ >= limits_.attempts) return Step{true, attempt_, {}};
  ++attempt_;
  std::chrono::milliseconds wait = BackoffBefore(attempt_);
  // A server's request can exceed the longest backoff and delays even attempt 1, whose own wait is
  // zero.
  if (why.retry_after) wait = std::max<std::chrono::milliseconds>(wait, *why.retry_after);
  return Step{false, attempt_, wait};
}

std::chrono::milliseconds ReconnectSchedule::BackoffBefore(int attempt) {
  if (attempt <= 1) return std::chrono::milliseconds(0);
  // 1, 2, 4, ... times the first backoff, capped; the doubling stops once past the cap.
  double backoff = static_cast<double>(limits_.first_backoff.count());
  const double longest = static_cast<double>(limits_.longest_backoff.count());
  for (int n = 2; n < attempt && backoff < longest; ++n) backoff *= 2;
  backoff = std::min(backoff, longest);
  // The spread comes after the cap: with the defaults, attempt 7 doubles 1000 to 32000, is cut to
  // 30000, then lands between 25500 and 34500 ms.
  std::uniform_real_distribution<double> spread(1.0 - limits_.jitter, 1.0 + limits_.jitter);
  return std::chrono::milliseconds(static_cast<int64_t>(backoff * spread(random_)));
}

}  // namespace sonavire::engine
