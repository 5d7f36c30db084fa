// The tape's index in memory: bounded by itself (points by their spacing, marks by what
// they cost), trimmed with the span, and the lookups a seek needs.
#include "tape/tape_index.h"

#include <gtest/gtest.h>

#include "tape/song_tape.h"

namespace sonavire::engine {
namespace {

// Marks cost their text and an overhead each, and never more than the budget together:
// the oldest (title or gap) goes first; a text longer than an ICY block is cut.
TEST(TapeIndex, MarksStayWithinTheirBudgetOldestFirst) {
  constexpr uint64_t kBudget = 5 * (100 + kMarkOverhead);
  TapeIndex index(kBudget);
  for (uint64_t i = 0; i < 40; ++i) {
    if (i % 4 == 3)
      ASSERT_TRUE(index.AddGap(i * 1000, std::string(100, 'g')));
    else
      ASSERT_TRUE(index.AddTitle(i * 1000, std::string(100, 't')));
    EXPECT_LE(index.mark_bytes(), kBudget);
  }
  // The last five: a gap at 35, titles at 36 to 38, a gap at 39.
  ASSERT_EQ(index.titles().size(), 3u);
  ASSERT_EQ(index.gaps().size(), 2u);
  EXPECT_EQ(index.titles().front().position, 36000u);
  EXPECT_EQ(index.gaps().front().position, 35000u);
  EXPECT_FALSE(index.AddTitle(1000, "older than the last"));

  TapeIndex roomy(1 << 20);
  ASSERT_TRUE(roomy.AddTitle(0, std::string(10000, 'x')));
  EXPECT_EQ(roomy.titles().front().title.size(), kMaxMarkText);
  EXPECT_EQ(roomy.mark_bytes(), kMaxMarkText + kMarkOverhead);
  roomy.Trim(5);  // the title heard at the start stays
  EXPECT_EQ(roomy.TitleAt(5)->position, 0u);
}

// Points closer than kIndexSpacing, or earlier in time, are not kept: however dense the
// writer's points, the index holds at most one per kIndexSpacing bytes.
TEST(TapeIndex, PointsAreSpacedAndOrdered) {
  TapeIndex index(1 << 20);
  for (uint64_t at = 0; at < 100 * kIndexSpacing; at += 512) index.AddPoint({at, at / 4});
  EXPECT_EQ(index.points().size(), 100u);
  EXPECT_FALSE(index.AddPoint({200 * kIndexSpacing, 0}));  // earlier media time
  index.Trim(50 * kIndexSpacing + 1);
  EXPECT_EQ(index.points().size(), 50u);
  EXPECT_EQ(index.points().front().position, 50 * kIndexSpacing);  // says the start's time

  struct Lookup {
    uint64_t media_ms;
    uint64_t position;
  };
  for (const Lookup& l :
       {Lookup{0, 50 * kIndexSpacing}, Lookup{60 * kIndexSpacing / 4, 60 * kIndexSpacing},
        Lookup{60 * kIndexSpacing / 4 + 1, 60 * kIndexSpacing}, Lookup{UINT64_MAX, 99 * kIndexSpacing}})
    EXPECT_EQ(index.PositionAt(l.media_ms), l.position) << l.media_ms;
  EXPECT_EQ(index.MediaTimeAt(60 * kIndexSpacing + kIndexSpacing / 2),
            (60 * kIndexSpacing + kIndexSpacing / 2) / 4);
  EXPECT_EQ(index.MediaTimeAt(0), std::nullopt);
  EXPECT_EQ(index.MediaTimeAt(UINT64_MAX), 99 * kIndexSpacing / 4);
}

}  // namespace
}  // namespace sonavire::engine
