/*
 * Decides after each failure whether to try again and how long to wait first. Lost resets the
 * count and notes the time of the loss, AttemptFailed carries on from both, and Next applies the
 * limits and asks BackoffBefore for the wait.
 */
#include "source/reconnect_schedule.h"

#include <algorithm>

namespace sonavire::engine {

bool StreamGone(const Failure& why) noexcept {
  return why.code == ErrorCode::HttpStatus && (why.status == 404 || why.status == 410 || why.status == 503);
}

ReconnectSchedule::ReconnectSchedule(ReconnectLimits limits, uint64_t seed)
    : limits_(limits), random_(seed) {}

ReconnectSchedule::Step ReconnectSchedule::Lost(const Failure& why, TimePoint now) {
  attempt_ = 0;
  lost_at_ = now;
  return Next(why, now);
}

ReconnectSchedule::Step ReconnectSchedule::AttemptFailed(const Failure& why, TimePoint now) {
  return Next(why, now);
}

ReconnectSchedule::Step ReconnectSchedule::Next(const Failure& why, TimePoint now) {
  const Step give_up{true, attempt_, {}};
  const bool gone = StreamGone(why);
  // A gone answer is tried again even when retry_helps is false.
  if ((!why.retry_helps && !gone) || attempt_ >= limits_.attempts) return give_up;
  // Rounded up, so 0.4 ms left counts as 1 ms and the window is not closed early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(lost_at_ + limits_.gone_window - now);
  if (gone && left <= std::chrono::milliseconds(0)) return give_up;
  ++attempt_;
  std::chrono::milliseconds wait = BackoffBefore(attempt_);
  if (why.retry_after) wait = std::max<std::chrono::milliseconds>(wait, *why.retry_after);
  // The last attempt for a gone stream falls at the end of its window, not after it.
  if (gone) wait = std::min(wait, left);
  return Step{false, attempt_, wait};
}

std::chrono::milliseconds ReconnectSchedule::BackoffBefore(int attempt) {
  if (attempt <= 1) return std::chrono::milliseconds(0);
  // 1, 2, 4, ... times the first backoff, capped; the doubling stops once past the cap.
  double backoff = static_cast<double>(limits_.first_backoff.count());
  const double longest = static_cast<double>(limits_.longest_backoff.count());
  // Attempt 5 doubles three times, 1000 to 8000 ms; attempt 7 reaches 32000, which the next line
  // cuts to 30000.
  for (int n = 2; n < attempt && backoff < longest; ++n) backoff *= 2;
  backoff = std::min(backoff, longest);
  // Jitter comes after the cap, so a 30 s backoff can become 34.5 s.
  std::uniform_real_distribution<double> spread(1.0 - limits_.jitter, 1.0 + limits_.jitter);
  return std::chrono::milliseconds(static_cast<int64_t>(backoff * spread(random_)));
}

}  // namespace sonavire::engine
