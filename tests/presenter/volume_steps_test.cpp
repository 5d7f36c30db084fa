// The volume control's steps and the panel's indication of its level.
#include "presenter/volume_steps.h"

#include <gtest/gtest.h>

#include <climits>

namespace sonavire {
namespace {

TEST(SteppedVolume, MovesInStepsOfFiveWithinZeroToHundred) {
  struct Row {
    int32_t level;
    int steps;
    int32_t expected;
  };
  // The sum is clamped: 98 + 5 gives 100 and 3 - 5 gives 0. A level outside the range is pulled in
  // even by zero steps. The last two rows need care with overflow, as INT_MAX steps of five do not
  // fit in an int.
  for (const Row& row : {Row{50, 1, 55}, Row{50, -2, 40}, Row{98, 1, 100}, Row{3, -1, 0}, Row{100, 3, 100},
                         Row{0, -1, 0}, Row{40, 0, 40}, Row{250, 0, 100}, Row{-7, 0, 0},
                         Row{INT32_MAX, INT_MAX, 100}, Row{INT32_MIN, INT_MIN, 0}}) {
    EXPECT_EQ(SteppedVolume(row.level, row.steps), row.expected) << row.level << " + " << row.steps;
  }
}

// An unmuted level of 0 still shows its number.
TEST(VolumeIndication, TheLevelOrMuted) {
  EXPECT_EQ(VolumeIndication(40, false), "Volume 40 %");
  EXPECT_EQ(VolumeIndication(0, false), "Volume 0 %");
  EXPECT_EQ(VolumeIndication(100, true), "Muted");
}

}  // namespace
}  // namespace sonavire
