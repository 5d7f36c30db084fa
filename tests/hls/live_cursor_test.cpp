// The live cursor driven through the reloads a player makes: where it starts, each
// segment once in order, falling behind, playlists that go backwards or shrink, the
// reload timing, the stall, failed segments and the end of a stream.
#include "hls/live_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace sonavire::hls {
namespace {

using namespace std::chrono_literals;
using Clock = LiveCursor::Clock;
using Action = LiveCursor::FailureAction;

const Clock::time_point kT0 = Clock::time_point{} + 1000h;

// A playlist listing segments first .. first + count - 1, with discontinuities before the
// ones in `breaks`.
MediaPlaylist Window(uint64_t first, size_t count, uint64_t target = 6, bool end_list = false,
                     std::vector<uint64_t> breaks = {}) {
  MediaPlaylist playlist;
  playlist.target_duration = target;
  playlist.media_sequence = first;
  playlist.end_list = end_list;
  for (uint64_t sequence = first; sequence < first + count; ++sequence) {
    Segment segment;
    segment.uri = "http://h/s" + std::to_string(sequence) + ".aac";
    segment.duration = static_cast<double>(target);
    segment.sequence = sequence;
    segment.discontinuity = std::find(breaks.begin(), breaks.end(), sequence) != breaks.end();
    playlist.segments.push_back(segment);
  }
  return playlist;
}

// Every segment waiting: its sequence number, negated when it carries a discontinuity.
std::vector<int64_t> TakeAll(LiveCursor& cursor) {
  std::vector<int64_t> taken;
  while (std::optional<Segment> segment = cursor.NextSegment()) {
    EXPECT_EQ(segment->uri, "http://h/s" + std::to_string(segment->sequence) + ".aac");
    const auto sequence = static_cast<int64_t>(segment->sequence);
    taken.push_back(segment->discontinuity ? -sequence : sequence);
  }
  return taken;
}

TEST(LiveCursor, StartsThreeSegmentsFromTheLiveEndOrAtTheFirstOfAnEndedPlaylist) {
  struct Case {
    MediaPlaylist playlist;
    std::vector<int64_t> yielded;
  };
  const std::vector<Case> cases = {
      {Window(100, 6), {103, 104, 105}},
      {Window(100, 3), {100, 101, 102}},
      {Window(100, 2), {100, 101}},
      {Window(100, 5, 6, true), {100, 101, 102, 103, 104}},
      {Window(7, 4, 6, false, {9}), {8, -9, 10}},
  };
  for (const Case& c : cases) {
    LiveCursor cursor;
    EXPECT_EQ(cursor.NextReloadAt(), Clock::time_point::min());  // load at once
    const LiveCursor::ReloadReport report = cursor.Reload(c.playlist, kT0);
    EXPECT_EQ(report.new_segments, c.playlist.segments.size());
    EXPECT_EQ(report.skipped, 0u);
    EXPECT_EQ(TakeAll(cursor), c.yielded);
  }

  // A live playlist without segments yet: the start comes with the first that has some.
  LiveCursor cursor;
  EXPECT_EQ(cursor.Reload(Window(0, 0), kT0).new_segments, 0u);
  EXPECT_EQ(cursor.NextSegment(), std::nullopt);
  EXPECT_FALSE(cursor.Ended());
  cursor.Reload(Window(50, 5), kT0 + 3s);
  EXPECT_EQ(TakeAll(cursor), (std::vector<int64_t>{52, 53, 54}));
}

TEST(LiveCursor, SteadyPlaybackYieldsEachSegmentOnceAndReloadsEveryTargetDuration) {
  LiveCursor cursor;
  std::vector<int64_t> taken;
  Clock::time_point now = kT0;
  // The window slides by one segment per reload, and sometimes not at all.
  uint64_t first = 1000;
  for (int reload = 0; reload < 40; ++reload) {
    const bool moved = reload % 5 != 3;
    if (reload > 0 && moved) ++first;
    const LiveCursor::ReloadReport report = cursor.Reload(Window(first, 5), now);
    EXPECT_EQ(report.skipped, 0u);
    if (reload > 0) {
      EXPECT_EQ(report.new_segments, moved ? 1u : 0u) << reload;
      EXPECT_EQ(cursor.NextReloadAt(), now + (moved ? 6000ms : 3000ms)) << reload;
    }
    for (int64_t s : TakeAll(cursor)) taken.push_back(s);
    EXPECT_FALSE(cursor.Stalled(now));
    now = *cursor.NextReloadAt();
  }
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken.front(), 1002);
  for (size_t i = 1; i < taken.size(); ++i) ASSERT_EQ(taken[i], taken[i - 1] + 1) << "at " << i;
  EXPECT_EQ(taken.back(), static_cast<int64_t>(first + 4));
}

TEST(LiveCursor, ReloadWaitsFollowTheLatestTargetDurationWithinBounds) {
  LiveCursor cursor;
  cursor.Reload(Window(1, 3, 10), kT0);
  EXPECT_EQ(cursor.NextReloadAt(), kT0 + 10s);
  cursor.Reload(Window(2, 3, 4), kT0 + 10s);  // changed, with a new target duration
  EXPECT_EQ(cursor.target_duration(), 4s);
  EXPECT_EQ(cursor.NextReloadAt(), kT0 + 14s);
  cursor.Reload(Window(2, 3, 4), kT0 + 14s);  // unchanged
  EXPECT_EQ(cursor.NextReloadAt(), kT0 + 16s);
  cursor.Reload(Window(3, 3, 0), kT0 + 16s);  // a target of 0 would have us hammer the server
  EXPECT_EQ(cursor.target_duration(), 1s);
  EXPECT_EQ(cursor.NextReloadAt(), kT0 + 17s);
  cursor.Reload(Window(4, 3, 1'000'000'000), kT0 + 17s);
  EXPECT_EQ(cursor.target_duration(), 3600s);
}

TEST(LiveCursor, FallingBehindJumpsToTheOldestListedAndCountsTheSkipped) {
  LiveCursor cursor;
  cursor.Reload(Window(10, 6), kT0);  // start at 13
  ASSERT_EQ(cursor.NextSegment()->sequence, 13u);
  // The owner was slow: 14 and 15 were queued but never taken, and the window moved on.
  const LiveCursor::ReloadReport report = cursor.Reload(Window(18, 6), kT0 + 30s);
  EXPECT_EQ(report.skipped, 4u);       // 14 to 17
  EXPECT_EQ(report.new_segments, 6u);  // 18 to 23; 16 and 17 were never listed
  EXPECT_EQ(TakeAll(cursor), (std::vector<int64_t>{-18, 19, 20, 21, 22, 23}));

  // Partly behind: what is still listed stays queued.
  LiveCursor partly;
  partly.Reload(Window(10, 6), kT0);  // 13, 14, 15 queued
  EXPECT_EQ(partly.Reload(Window(14, 6), kT0 + 6s).skipped, 1u);
  EXPECT_EQ(TakeAll(partly),
            (std::vector<int64_t>{14, 15, 16, 17, 18, 19}));  // nothing yielded before: no break
}

TEST(LiveCursor, PlaylistsThatGoBackwardsOrShrinkBringNoRepeats) {
  LiveCursor cursor;
  cursor.Reload(Window(100, 6), kT0);
  EXPECT_EQ(TakeAll(cursor), (std::vector<int64_t>{103, 104, 105}));
  struct Step {
    MediaPlaylist playlist;
    std::vector<int64_t> yielded;
  };
  const std::vector<Step> steps = {
      {Window(98, 6), {}},   // a stale copy from a cache: 98 to 103
      {Window(104, 2), {}},  // shrunk to 104, 105
      {Window(0, 3), {}},    // numbering gone back to 0
      {Window(101, 7), {106, 107}}, {Window(105, 2), {}}, {Window(106, 4), {108, 109}},
  };
  for (const Step& step : steps) {
    const LiveCursor::ReloadReport report = cursor.Reload(step.playlist, kT0 + 1s);
    EXPECT_EQ(report.skipped, 0u);
    EXPECT_EQ(report.new_segments, step.yielded.size());
    EXPECT_EQ(TakeAll(cursor), step.yielded);
  }
}

TEST(LiveCursor, StallsAfterThreeTargetDurationsWithoutANewSegment) {
  LiveCursor cursor;
  EXPECT_FALSE(cursor.Stalled(kT0 + 1000h));  // nothing loaded yet
  cursor.Reload(Window(1, 3, 4), kT0);
  EXPECT_FALSE(cursor.Stalled(kT0 + 11999ms));
  EXPECT_TRUE(cursor.Stalled(kT0 + 12s));
  // Reloads that bring nothing keep the stall clock running...
  cursor.Reload(Window(1, 3, 4), kT0 + 4s);
  cursor.Reload(Window(1, 3, 4), kT0 + 6s);
  EXPECT_TRUE(cursor.Stalled(kT0 + 12s));
  // ...one that brings a segment starts it again, from when that load began.
  cursor.Reload(Window(2, 3, 4), kT0 + 8s);
  EXPECT_FALSE(cursor.Stalled(kT0 + 19999ms));
  EXPECT_TRUE(cursor.Stalled(kT0 + 20s));
  // An empty first playlist counts from its load.
  LiveCursor empty;
  empty.Reload(Window(0, 0, 2), kT0);
  EXPECT_TRUE(empty.Stalled(kT0 + 6s));
  // An ended playlist does not stall.
  cursor.Reload(Window(2, 3, 4, true), kT0 + 30s);
  EXPECT_FALSE(cursor.Stalled(kT0 + 1000s));
}

TEST(LiveCursor, NotFoundAndUnavailableAreRetriedOnceThenSkipped) {
  LiveCursor cursor;
  cursor.Reload(Window(1, 8), kT0);
  ASSERT_EQ(cursor.NextSegment()->sequence, 6u);
  EXPECT_EQ(cursor.SegmentFailed(6, 404), Action::Retry);
  EXPECT_EQ(cursor.SegmentFailed(6, 404), Action::Skip);
  Segment next = *cursor.NextSegment();
  EXPECT_EQ(next.sequence, 7u);
  EXPECT_TRUE(next.discontinuity);  // 6 is missing from the bytes
  EXPECT_EQ(cursor.SegmentFailed(7, 503), Action::Retry);
  EXPECT_EQ(cursor.SegmentFailed(7, 404), Action::Skip);  // one retry per segment, whatever the status
  next = *cursor.NextSegment();
  EXPECT_EQ(next.sequence, 8u);
  EXPECT_TRUE(next.discontinuity);
  // A retry that worked: the next failure of another segment is retried again.
  cursor.Reload(Window(3, 8), kT0 + 6s);
  EXPECT_EQ(cursor.NextSegment()->sequence, 9u);
  EXPECT_EQ(cursor.SegmentFailed(9, 503), Action::Retry);
  const Segment after_retry = *cursor.NextSegment();
  EXPECT_FALSE(after_retry.discontinuity);
  EXPECT_EQ(cursor.SegmentFailed(10, 404), Action::Retry);
  // Other answers are not retried.
  for (const int status : {0, 400, 403, 410, 500, 502}) {
    LiveCursor other;
    other.Reload(Window(1, 3), kT0);
    ASSERT_TRUE(other.NextSegment());
    EXPECT_EQ(other.SegmentFailed(1, status), Action::Skip) << status;
    EXPECT_TRUE(other.NextSegment()->discontinuity) << status;
  }
}

TEST(LiveCursor, AnEndedPlaylistIsNotReloadedAndEndsOnceAllIsYielded) {
  LiveCursor cursor;
  cursor.Reload(Window(1, 6), kT0);
  EXPECT_EQ(TakeAll(cursor), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_FALSE(cursor.Ended());
  cursor.Reload(Window(3, 6, 6, true), kT0 + 6s);  // the broadcast ended after 8
  EXPECT_EQ(cursor.NextReloadAt(), std::nullopt);
  EXPECT_FALSE(cursor.Ended());
  EXPECT_EQ(cursor.NextSegment()->sequence, 7u);
  EXPECT_FALSE(cursor.Ended());
  EXPECT_EQ(cursor.NextSegment()->sequence, 8u);
  EXPECT_TRUE(cursor.Ended());
  EXPECT_EQ(cursor.NextSegment(), std::nullopt);

  LiveCursor empty;
  empty.Reload(Window(0, 0, 6, true), kT0);
  EXPECT_TRUE(empty.Ended());
}

}  // namespace
}  // namespace sonavire::hls
