/*
 * Turns successive loads of a media playlist into a queue of segments, each handed out at most
 * once. Reload picks the start point, appends what is new and sets the next reload time;
 * NextSegment pops the queue; SegmentFailed chooses between a retry and a skip. They share
 * next_sequence_, by which Reload sees that the owner fell behind, and discontinuity_next_, which
 * Reload and SegmentFailed set and the next NextSegment uses up.
 */
#include "hls/live_cursor.h"

#include <algorithm>

namespace sonavire::hls {

LiveCursor::ReloadReport LiveCursor::Reload(const MediaPlaylist& playlist, Clock::time_point started) {
  ReloadReport report;
  // The cap is applied to the unsigned value before the cast, so a huge duration cannot turn
  // negative.
  const std::chrono::seconds target{
      static_cast<int64_t>(std::min<uint64_t>(playlist.target_duration, kLongestTarget.count()))};
  target_ = std::clamp(target, kShortestTarget, kLongestTarget);
  const bool first_load = !loaded_;
  loaded_ = true;
  end_list_ = end_list_ || playlist.end_list;

  const std::vector<Segment>& segments = playlist.segments;
  if (!segments.empty()) {
    const uint64_t oldest = segments.front().sequence;
    for (const Segment& segment : segments)
      if (!newest_listed_ || segment.sequence > *newest_listed_) ++report.new_segments;
    newest_listed_ = std::max(newest_listed_.value_or(0), segments.back().sequence);

    if (!started_) {
      const size_t start = playlist.end_list || segments.size() <= kLiveStartSegments
                               ? 0
                               : segments.size() - kLiveStartSegments;
      next_sequence_ = next_to_queue_ = segments[start].sequence;
      started_ = true;
    }
    // If 5 is next and the oldest listed is 8, skipped is 3. next_to_queue_ never moves back here,
    // so segments already queued from 8 on are not queued twice.
    if (oldest > next_sequence_) {
      report.skipped = oldest - next_sequence_;
      while (!queue_.empty() && queue_.front().sequence < oldest) queue_.pop_front();
      next_sequence_ = oldest;
      next_to_queue_ = std::max(next_to_queue_, oldest);
      discontinuity_next_ = true;
    }
    for (const Segment& segment : segments) {
      if (segment.sequence < next_to_queue_) continue;
      queue_.push_back(segment);
      next_to_queue_ = segment.sequence + 1;
    }
  }

  if (first_load || report.new_segments > 0) {
    last_progress_ = started;
    next_reload_ = started + target_;
  } else {
    // Cast to clock ticks before halving: half of one whole second would otherwise come out as 0.
    next_reload_ = started + std::chrono::duration_cast<Clock::duration>(target_) / 2;
  }
  return report;
}

std::optional<Segment> LiveCursor::NextSegment() {
  if (queue_.empty()) return std::nullopt;
  Segment segment = std::move(queue_.front());
  queue_.pop_front();
  next_sequence_ = segment.sequence + 1;
  if (discontinuity_next_ && yielded_any_) segment.discontinuity = true;
  discontinuity_next_ = false;
  yielded_any_ = true;
  return segment;
}

std::optional<LiveCursor::Clock::time_point> LiveCursor::NextReloadAt() const noexcept {
  if (end_list_) return std::nullopt;
  return next_reload_;
}

bool LiveCursor::Ended() const noexcept { return end_list_ && queue_.empty(); }

bool LiveCursor::Stalled(Clock::time_point now) const noexcept {
  if (!loaded_ || end_list_) return false;
  return now - last_progress_ >= kStallTargetDurations * target_;
}

LiveCursor::FailureAction LiveCursor::SegmentFailed(uint64_t sequence, int status) noexcept {
  const bool retry_helps = status == 404 || status == 503;
  // The segment has already left the queue, so a retry uses the owner's copy; a second failure of
  // the same number falls through to Skip.
  if (retry_helps && failed_sequence_ != sequence) {
    failed_sequence_ = sequence;
    return FailureAction::Retry;
  }
  failed_sequence_.reset();
  discontinuity_next_ = true;
  return FailureAction::Skip;
}

}  // namespace sonavire::hls
