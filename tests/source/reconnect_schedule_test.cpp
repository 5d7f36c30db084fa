// When a lost stream is tried again, and when the player gives up: the backoff, its
// jitter, Retry-After, failures a retry cannot help, the count that starts afresh, and the
// two minutes a station whose stream is gone for now (404, 410, 503) is given. The clock
// is the test's own: each step's wait is added to it, as the player would wait.
#include "source/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace sonavire::engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = ReconnectSchedule::TimePoint;

const Failure kDropped{ErrorCode::Network, "The server ended the stream.", true};
const Failure kForbidden = [] {
  Failure failure{ErrorCode::HttpStatus, "The server answered 403 Forbidden.", false};
  failure.status = 403;
  return failure;
}();

Failure Answered(int status, bool retry_helps, std::optional<seconds> retry_after = std::nullopt) {
  Failure failure{ErrorCode::HttpStatus, "The server answered " + std::to_string(status) + ".", retry_helps,
                  retry_after};
  failure.status = status;
  return failure;
}

// A steady clock of the test's own, moved on by hand.
struct TestClock {
  TimePoint now = TimePoint{} + std::chrono::hours(5);
  milliseconds since(TimePoint start) const { return std::chrono::duration_cast<milliseconds>(now - start); }
};

TEST(ReconnectSchedule, WaitsDoubleFromNothingUpToThirtySecondsThenItGivesUp) {
  TestClock clock;
  ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
  std::vector<int> attempts;
  std::vector<int64_t> waits;
  ReconnectSchedule::Step step = schedule.Lost(kDropped, clock.now);
  while (!step.give_up) {
    attempts.push_back(step.attempt);
    waits.push_back(step.wait.count());
    clock.now += step.wait;
    step = schedule.AttemptFailed(kDropped, clock.now);
  }
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(waits, (std::vector<int64_t>{0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
  EXPECT_EQ(step.attempt, 10);  // the give-up names the last attempt made
}

TEST(ReconnectSchedule, JitterStaysWithinFifteenPercentAndVaries) {
  const TimePoint now{};
  for (uint64_t seed = 0; seed < 20; ++seed) {
    ReconnectSchedule schedule({}, seed);
    EXPECT_EQ(schedule.Lost(kDropped, now).wait, milliseconds(0));  // the first attempt is at once
    std::vector<int64_t> base = {1000, 2000, 4000, 8000, 16000, 30000};
    for (const int64_t expected : base) {
      const int64_t wait = schedule.AttemptFailed(kDropped, now).wait.count();
      EXPECT_GE(wait, expected * 85 / 100) << "seed " << seed;
      EXPECT_LE(wait, expected * 115 / 100) << "seed " << seed;
    }
  }
  // Two listeners of one station do not come back in step.
  ReconnectSchedule one({}, 1), other({}, 2);
  one.Lost(kDropped, now);
  other.Lost(kDropped, now);
  EXPECT_NE(one.AttemptFailed(kDropped, now).wait, other.AttemptFailed(kDropped, now).wait);
}

TEST(ReconnectSchedule, WhatARetryCannotHelpGivesUpAtOnce) {
  const TimePoint now{};
  ReconnectSchedule schedule;
  EXPECT_TRUE(schedule.Lost(kForbidden, now).give_up);
  ReconnectSchedule::Step step = schedule.Lost(kDropped, now);
  ASSERT_FALSE(step.give_up);
  step = schedule.AttemptFailed(kForbidden, now);  // a 403 on reconnect
  EXPECT_TRUE(step.give_up);
  EXPECT_EQ(step.attempt, 1);
}

TEST(ReconnectSchedule, RetryAfterLengthensTheWait) {
  const TimePoint now{};
  ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
  const Failure busy = Answered(429, true, seconds(7));
  EXPECT_EQ(schedule.Lost(busy, now).wait, milliseconds(7000));
  EXPECT_EQ(schedule.AttemptFailed(busy, now).wait, milliseconds(7000));  // more than the 1 s due
  const Failure soon = Answered(503, true, seconds(1));
  EXPECT_EQ(schedule.AttemptFailed(soon, now).wait, milliseconds(2000));  // less than the 2 s due
}

TEST(ReconnectSchedule, ACountStartsAfreshOnceAStreamPlaysAgain) {
  const TimePoint now{};
  ReconnectSchedule schedule(ReconnectLimits{.attempts = 3, .jitter = 0.0});
  schedule.Lost(kDropped, now);
  schedule.AttemptFailed(kDropped, now);
  EXPECT_EQ(schedule.AttemptFailed(kDropped, now).attempt, 3);
  schedule.Connected();
  const ReconnectSchedule::Step step = schedule.Lost(kDropped, now);
  EXPECT_EQ(step.attempt, 1);
  EXPECT_EQ(step.wait, milliseconds(0));
  schedule.AttemptFailed(kDropped, now);
  schedule.AttemptFailed(kDropped, now);
  EXPECT_TRUE(schedule.AttemptFailed(kDropped, now).give_up);  // three in a row, then no more
}

// Which answers mean "gone for now": only these three, and only as HTTP answers.
TEST(ReconnectSchedule, GoneIs404Or410Or503) {
  for (const int status : {404, 410, 503}) EXPECT_TRUE(StreamGone(Answered(status, status == 503))) << status;
  for (const int status : {400, 401, 403, 405, 408, 429, 500, 502, 504})
    EXPECT_FALSE(StreamGone(Answered(status, status >= 500))) << status;
  Failure not_an_answer{ErrorCode::Network, "Connection refused by 127.0.0.1:8000.", true};
  not_an_answer.status = 404;  // a code that is not HttpStatus is no answer
  EXPECT_FALSE(StreamGone(not_an_answer));
}

// A stream that was dropped and is then answered as gone on every attempt: attempts go on
// at the usual backoff, the last one falls exactly two minutes after the loss, and its
// failure gives up. A 404 and a 410 would give up at once without this rule.
TEST(ReconnectSchedule, AGoneStreamIsTriedForTwoMinutesFromItsLoss) {
  for (const int status : {404, 410, 503}) {
    SCOPED_TRACE(status);
    const Failure gone = Answered(status, status == 503);
    TestClock clock;
    const TimePoint lost = clock.now;
    ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
    std::vector<int64_t> attempts_at;  // ms after the loss
    ReconnectSchedule::Step step = schedule.Lost(kDropped, clock.now);
    while (!step.give_up) {
      clock.now += step.wait;
      attempts_at.push_back(clock.since(lost).count());
      clock.now += milliseconds(5);  // the attempt takes a moment to be answered
      step = schedule.AttemptFailed(gone, clock.now);
    }
    EXPECT_EQ(attempts_at, (std::vector<int64_t>{0, 1005, 3010, 7015, 15020, 31025, 61030, 91035, 120000}));
    EXPECT_EQ(step.attempt, 9);
    EXPECT_EQ(clock.since(lost), milliseconds(120'005));  // given up two minutes after the loss
  }
}

TEST(ReconnectSchedule, TheGoneWindowHoldsWithJitterRetryAfterAndItsOwnLength) {
  // With jitter, the count never ends it early, nor does a wait run past the window.
  for (uint64_t seed = 0; seed < 50; ++seed) {
    TestClock clock;
    const TimePoint lost = clock.now;
    ReconnectSchedule schedule({}, seed);
    ReconnectSchedule::Step step = schedule.Lost(kDropped, clock.now);
    while (!step.give_up) {
      clock.now += step.wait;
      ASSERT_LE(clock.since(lost), milliseconds(120'000)) << "seed " << seed;
      step = schedule.AttemptFailed(Answered(404, false), clock.now);
    }
    EXPECT_EQ(clock.since(lost), milliseconds(120'000)) << "seed " << seed;
    EXPECT_LE(step.attempt, 10);
  }
  // A Retry-After longer than what is left of the window is cut to its end.
  {
    TestClock clock;
    ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
    schedule.Lost(kDropped, clock.now);
    clock.now += seconds(100);
    EXPECT_EQ(schedule.AttemptFailed(Answered(503, true, seconds(3600)), clock.now).wait,
              milliseconds(20'000));
  }
  // A window of its own; none at all gives up on the first such answer.
  {
    TestClock clock;
    ReconnectSchedule schedule(
        ReconnectLimits{.first_backoff = milliseconds(100), .jitter = 0.0, .gone_window = milliseconds(250)});
    schedule.Lost(kDropped, clock.now);
    EXPECT_EQ(schedule.AttemptFailed(Answered(404, false), clock.now).wait, milliseconds(100));
    clock.now += milliseconds(100);
    EXPECT_EQ(schedule.AttemptFailed(Answered(404, false), clock.now).wait, milliseconds(150));  // 200 due
    clock.now += milliseconds(150);
    EXPECT_TRUE(schedule.AttemptFailed(Answered(404, false), clock.now).give_up);
    ReconnectSchedule none(ReconnectLimits{.gone_window = milliseconds(0)});
    none.Lost(kDropped, clock.now);
    EXPECT_TRUE(none.AttemptFailed(Answered(404, false), clock.now).give_up);
  }
  // Other failures a retry helps keep to the count: past two minutes they go on.
  {
    TestClock clock;
    ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
    schedule.Lost(Answered(404, false), clock.now);  // an HLS playlist lost to a 404
    clock.now += seconds(125);
    EXPECT_FALSE(schedule.AttemptFailed(kDropped, clock.now).give_up);
    EXPECT_TRUE(schedule.AttemptFailed(Answered(404, false), clock.now).give_up);
  }
}

}  // namespace
}  // namespace sonavire::engine
