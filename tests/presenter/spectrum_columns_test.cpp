/*
 * Checks how delivered spectrum values become bar heights in pixels, one per column. A height is
 * the value times four times the strip height, rounded half to even and held between 0 and the
 * strip height, so 0.25 already fills a column. Too few values and an unusable value end
 * differently: missing ones are filled up with zeros, while an unusable one cuts the result short.
 */
#include "presenter/spectrum_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sonavire {
namespace {

constexpr int kStripHeight = 24;

TEST(SpectrumColumnHeights, BarHeightFromValue) {
  struct Case {
    float value;
    int expected_height;
  };
  const Case cases[] = {
      {0.0f, 0},
      {1.0f / 96, 1},  // the bottom pixel
      {0.125f, 12},
      {0.25f, kStripHeight},  // full column
      {1.0f, kStripHeight},   // beyond full stays full
      {-0.1f, 0},             // nothing upward: a black column
  };
  for (const Case& c : cases) {
    const std::vector<float> delivered = {c.value};
    EXPECT_EQ(SpectrumColumnHeights(delivered, 1, kStripHeight), std::vector<int>{c.expected_height})
        << c.value;
  }
}

TEST(SpectrumColumnHeights, HalvesRoundToEven) {
  // With a strip 2 rows high the product is 8 * v, exact for these values.
  const std::vector<float> delivered = {0.0625f, 0.1875f, 0.125f + 0.0625f / 2};
  // The products are 0.5, 1.5 and 1.25. The two halves go to the even numbers 0 and 2, and 1.25
  // simply rounds down to 1.
  EXPECT_EQ(SpectrumColumnHeights(delivered, 3, 2), (std::vector<int>{0, 2, 1}));
}

TEST(SpectrumColumnHeights, ColumnXShowsValueXMinusOne) {
  const std::vector<float> delivered = {0.25f, 0.0f, 2.0f / 96, 3.0f / 96};
  EXPECT_EQ(SpectrumColumnHeights(delivered, 4, kStripHeight), (std::vector<int>{24, 0, 2, 3}));
}

TEST(SpectrumColumnHeights, ColumnsWithoutDeliveredValuesAreBlack) {
  const std::vector<float> delivered = {0.25f, 0.25f};
  EXPECT_EQ(SpectrumColumnHeights(delivered, 5, kStripHeight), (std::vector<int>{24, 24, 0, 0, 0}));
  // Nothing delivered at all: the whole strip is black.
  EXPECT_EQ(SpectrumColumnHeights({}, 503, kStripHeight), std::vector<int>(503, 0));
}

TEST(SpectrumColumnHeights, ValueThatCannotBeRoundedStopsThePass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf, 3e38f}) {
    // Only the two heights before the bad value come back, although four columns were asked for
    // and the last value is usable. 3e38f is finite, but 96 times it exceeds the float range.
    const std::vector<float> delivered = {0.25f, 1.0f / 96, bad, 0.25f};
    EXPECT_EQ(SpectrumColumnHeights(delivered, 4, kStripHeight), (std::vector<int>{24, 1})) << bad;
  }
  const std::vector<float> first_bad = {nan, 0.25f};
  EXPECT_TRUE(SpectrumColumnHeights(first_bad, 2, kStripHeight).empty());
}

TEST(SpectrumColumnHeights, NoColumnsForAStripWithoutWidth) {
  const std::vector<float> delivered = {0.25f};
  EXPECT_TRUE(SpectrumColumnHeights(delivered, 0, kStripHeight).empty());
  // A negative width must give an empty result and not be turned into a huge unsigned size.
  EXPECT_TRUE(SpectrumColumnHeights(delivered, -5, kStripHeight).empty());
}

}  // namespace
}  // namespace sonavire
