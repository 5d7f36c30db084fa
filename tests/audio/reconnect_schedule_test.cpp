// When a lost stream is tried again, and when the player gives up: the backoff, its
// jitter, Retry-After, failures a retry cannot help, and the count that starts afresh.
#include "audio/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace sonavire::engine {
namespace {

using std::chrono::milliseconds;

const Failure kDropped{ErrorCode::Network, "The server ended the stream.", true};
const Failure kNotFound{ErrorCode::HttpStatus, "The server answered 404 Not Found.", false};

TEST(ReconnectSchedule, WaitsDoubleFromNothingUpToThirtySecondsThenItGivesUp) {
  ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
  std::vector<int> attempts;
  std::vector<int64_t> waits;
  ReconnectSchedule::Step step = schedule.Lost(kDropped);
  while (!step.give_up) {
    attempts.push_back(step.attempt);
    waits.push_back(step.wait.count());
    step = schedule.AttemptFailed(kDropped);
  }
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(waits, (std::vector<int64_t>{0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
  EXPECT_EQ(step.attempt, 10);  // the give-up names the last attempt made
}

TEST(ReconnectSchedule, JitterStaysWithinFifteenPercentAndVaries) {
  for (uint64_t seed = 0; seed < 20; ++seed) {
    ReconnectSchedule schedule({}, seed);
    EXPECT_EQ(schedule.Lost(kDropped).wait, milliseconds(0));  // the first attempt is at once
    std::vector<int64_t> base = {1000, 2000, 4000, 8000, 16000, 30000};
    for (const int64_t expected : base) {
      const int64_t wait = schedule.AttemptFailed(kDropped).wait.count();
      EXPECT_GE(wait, expected * 85 / 100) << "seed " << seed;
      EXPECT_LE(wait, expected * 115 / 100) << "seed " << seed;
    }
  }
  // Two listeners of one station do not come back in step.
  ReconnectSchedule one({}, 1), other({}, 2);
  one.Lost(kDropped);
  other.Lost(kDropped);
  EXPECT_NE(one.AttemptFailed(kDropped).wait, other.AttemptFailed(kDropped).wait);
}

TEST(ReconnectSchedule, WhatARetryCannotHelpGivesUpAtOnce) {
  ReconnectSchedule schedule;
  EXPECT_TRUE(schedule.Lost(kNotFound).give_up);
  ReconnectSchedule::Step step = schedule.Lost(kDropped);
  ASSERT_FALSE(step.give_up);
  step = schedule.AttemptFailed(kNotFound);  // a 404 on reconnect
  EXPECT_TRUE(step.give_up);
  EXPECT_EQ(step.attempt, 1);
}

TEST(ReconnectSchedule, RetryAfterLengthensTheWait) {
  ReconnectSchedule schedule(ReconnectLimits{.jitter = 0.0});
  const Failure busy{ErrorCode::HttpStatus, "The server answered 429 Too Many Requests.", true,
                     std::chrono::seconds(7)};
  EXPECT_EQ(schedule.Lost(busy).wait, milliseconds(7000));
  EXPECT_EQ(schedule.AttemptFailed(busy).wait, milliseconds(7000));   // more than the 1 s due
  const Failure soon{ErrorCode::HttpStatus, "The server answered 503 Service Unavailable.", true,
                     std::chrono::seconds(1)};
  EXPECT_EQ(schedule.AttemptFailed(soon).wait, milliseconds(2000));   // less than the 2 s due
}

TEST(ReconnectSchedule, ACountStartsAfreshOnceAStreamPlaysAgain) {
  ReconnectSchedule schedule(ReconnectLimits{.attempts = 3, .jitter = 0.0});
  schedule.Lost(kDropped);
  schedule.AttemptFailed(kDropped);
  EXPECT_EQ(schedule.AttemptFailed(kDropped).attempt, 3);
  schedule.Connected();
  const ReconnectSchedule::Step step = schedule.Lost(kDropped);
  EXPECT_EQ(step.attempt, 1);
  EXPECT_EQ(step.wait, milliseconds(0));
  schedule.AttemptFailed(kDropped);
  schedule.AttemptFailed(kDropped);
  EXPECT_TRUE(schedule.AttemptFailed(kDropped).give_up);  // three in a row, then no more
}

}  // namespace
}  // namespace sonavire::engine
