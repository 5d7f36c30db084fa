/*
 * Checks how numbers become window text: rounding to whole numbers, elapsed seconds as a bracketed
 * clock, and processor load with one decimal and grouped thousands. The two texts treat exact
 * halves differently: elapsed time goes to the even neighbour, so 2.5 shows as 2, while load goes
 * away from zero, so 0.25 shows as 0.3.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "presenter/cpu_usage.h"
#include "presenter/elapsed.h"
#include "presenter/rounding.h"

namespace sonavire {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    double expected;
  };
  const Case cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},      {-0.5, 0},     {-1.5, -2},
                        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {1e300, 1e300}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
  // NaN compares unequal even to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
}

TEST(FormatElapsed, HoursMinutesSeconds) {
  struct Case {
    double seconds;
    const char* expected;
  };
  // Rounding comes before the split into fields, so 59.5 becomes 60 and carries into the minute.
  // 3725 is 1 * 3600 + 2 * 60 + 5. Hours grow past two digits, but negative, non-finite and
  // enormous values show as zero.
  const Case cases[] = {
      {0, "[00:00:00]"},      {59.4, "[00:00:59]"},    {0.5, "[00:00:00]"},  // half to even
      {1.5, "[00:00:02]"},    {2.5, "[00:00:02]"},     {59.5, "[00:01:00]"},  {3725, "[01:02:05]"},
      {359999, "[99:59:59]"}, {360000, "[100:00:00]"}, {-1, "[00:00:00]"},    {-0.4, "[00:00:00]"},
      {kNaN, "[00:00:00]"},   {kInf, "[00:00:00]"},    {-kInf, "[00:00:00]"}, {1e300, "[00:00:00]"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatElapsed(c.seconds), c.expected) << c.seconds;
}

TEST(FormatCpuUsage, PointLocale) {
  struct Case {
    double percent;
    const char* expected;
  };
  const Case cases[] = {
      {0, "CPU Usage: 0.0"},
      {12.34, "CPU Usage: 12.3"},
      {0.25, "CPU Usage: 0.3"},  // an exact half goes away from zero
      {0.35, "CPU Usage: 0.3"},  // 0.34999... in binary
      {0.05, "CPU Usage: 0.1"},  // 0.05000...0277 in binary
      {0.04999, "CPU Usage: 0.0"},
      {9.95, "CPU Usage: 9.9"},  // 9.9499... in binary
      {9.96, "CPU Usage: 10.0"},
      {999.95, "CPU Usage: 1,000.0"},  // 999.950000000000045... carries into a new group
      {1234.56, "CPU Usage: 1,234.6"},
      {1234567.0, "CPU Usage: 1,234,567.0"},
      {100, "CPU Usage: 100.0"},
      {-0.25, "CPU Usage: -0.3"},
      {-1234.56, "CPU Usage: -1,234.6"},
      {-0.04, "CPU Usage: 0.0"},
      {kNaN, "CPU Usage: NAN"},
      {kInf, "CPU Usage: INF"},
      {-kInf, "CPU Usage: -INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCpuUsage(c.percent, ".", ","), c.expected) << c.percent;
}

TEST(FormatCpuUsage, CommaLocaleAndMissingSeparators) {
  EXPECT_EQ(FormatCpuUsage(12.34, ",", "."), "CPU Usage: 12,3");
  EXPECT_EQ(FormatCpuUsage(1234.56, ",", "."), "CPU Usage: 1.234,6");
  // The literal is split because a hex escape takes in every hex digit that follows: \xA0234 would
  // be read as one escape.
  EXPECT_EQ(FormatCpuUsage(1234567.0, ",", "\xC2\xA0"),
            "CPU Usage: 1\xC2\xA0"
            "234\xC2\xA0"
            "567,0");
  EXPECT_EQ(FormatCpuUsage(1234.56, ".", ""), "CPU Usage: 1234.6");
  EXPECT_EQ(FormatCpuUsage(1234.56, "", ""), "CPU Usage: 12346");
  // 1e20 is beyond a 64-bit integer, so the digits cannot come from a cast to one.
  EXPECT_EQ(FormatCpuUsage(1e20, ".", ","), "CPU Usage: 100,000,000,000,000,000,000.0");
}

}  // namespace
}  // namespace sonavire
