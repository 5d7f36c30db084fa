#pragma once
// Where a player is in a live media playlist: which segment to fetch next, when to load
// the playlist again, when the stream has ended or stalled, and what to do about a
// segment that could not be fetched (RFC 8216, 6.3.3 to 6.3.5).
//
// A pure state machine: the caller passes every playlist it loads and the time from its
// own steady clock; nothing here reads a clock, blocks or does I/O. Not thread-safe: one
// owner (the fetching thread). Reload and NextSegment throw only std::bad_alloc; the rest
// never throws.
//
// The owner fetches one segment at a time: it takes a segment, fetches it, and reports a
// failure (if any) before it takes the next.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "hls/playlist.h"

namespace sonavire::hls {

class LiveCursor {
 public:
  using Clock = std::chrono::steady_clock;

  // A live stream starts this many segments from the end of the playlist.
  static constexpr size_t kLiveStartSegments = 3;
  // Without a new segment for this many target durations the stream counts as stalled.
  static constexpr int kStallTargetDurations = 3;
  // A target duration is taken within these bounds for the timing, whatever the server says.
  static constexpr std::chrono::seconds kShortestTarget{1};
  static constexpr std::chrono::seconds kLongestTarget{3600};

  struct ReloadReport {
    size_t new_segments = 0;  // segments with numbers not listed before (all, the first time)
    uint64_t skipped = 0;     // segments never yielded because the playlist moved past them
  };

  enum class FailureAction {
    Retry,  // fetch the same segment again, now
    Skip,   // give it up and go on with the next
  };

  // Takes in a playlist just loaded by a request that started at `started`.
  //
  // The first playlist with segments sets the start: the first segment when it has
  // EXT-X-ENDLIST, else the last kLiveStartSegments (or all, when it has fewer). After
  // that every segment numbered after those already queued is queued once, in order. When
  // the oldest segment listed is newer than the next one to yield (the owner fell behind),
  // the ones in between are dropped and counted as skipped, and the next segment yielded
  // comes with its discontinuity flag set. A playlist that lists nothing newer (older
  // numbers, fewer segments, the same ones) changes nothing but the reload time.
  ReloadReport Reload(const MediaPlaylist& playlist, Clock::time_point started);

  // The next segment to fetch, or nullopt when none is waiting. Each segment comes once,
  // in media sequence order. Its `discontinuity` is also set when segments were lost right
  // before it (moved past by Reload, or given up after SegmentFailed): the bytes do not
  // follow on from the last ones fetched.
  std::optional<Segment> NextSegment();

  // When to start loading the playlist again: at once (Clock::time_point::min()) before
  // the first load; then one target duration after the start of a load that brought new
  // segments (and after the first), half of one after a load that brought none. nullopt
  // once a playlist had EXT-X-ENDLIST: it is not loaded again.
  std::optional<Clock::time_point> NextReloadAt() const noexcept;

  // True once a playlist had EXT-X-ENDLIST and every segment was yielded.
  bool Ended() const noexcept;

  // True when no load brought a new segment for kStallTargetDurations target durations
  // since the first load (or the last one that did); never for an ended playlist. The
  // owner then connects again, with a new cursor.
  bool Stalled(Clock::time_point now) const noexcept;

  // Fetching segment `sequence` failed with HTTP `status` (0 for no answer): a 404 or 503
  // is retried once, then skipped; anything else is skipped at once.
  FailureAction SegmentFailed(uint64_t sequence, int status) noexcept;

  // The latest playlist's target duration, within the bounds above.
  std::chrono::seconds target_duration() const noexcept { return target_; }

 private:
  std::chrono::seconds target_ = kShortestTarget;
  bool loaded_ = false;   // a playlist came in
  bool started_ = false;  // the start point was chosen
  bool end_list_ = false;
  std::deque<Segment> queue_;   // segments next_sequence_, next_sequence_ + 1, ...
  uint64_t next_sequence_ = 0;  // the next to yield
  uint64_t next_to_queue_ = 0;  // one past the last queued
  std::optional<uint64_t> newest_listed_;
  bool discontinuity_next_ = false;  // something was skipped since the last segment yielded
  bool yielded_any_ = false;
  Clock::time_point next_reload_ = Clock::time_point::min();
  Clock::time_point last_progress_{};  // the start of the last load that brought new segments
  std::optional<uint64_t> failed_sequence_;
};

}  // namespace sonavire::hls
