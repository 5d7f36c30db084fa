#pragma once
// What the tape on disk keeps in memory beside its bytes: title marks (where a title
// begins), gap marks (where the stream was broken off and joined again) and the index of
// media times (a position and the media time, in milliseconds, of the audio there).
//
// Bounded by themselves, so that memory never grows with the tape's length:
// - Index points: a point less than kIndexSpacing bytes after the last point held is not
//   kept; so the points held are never more than the bytes held / kIndexSpacing + 2.
// - Marks (titles and gaps together): each costs its text's bytes (at most kMaxMarkText,
//   longer text is cut) and kMarkOverhead; what the marks held cost never passes
//   max_mark_bytes: the oldest goes first.
// - Trim(start) drops what lies before the span's new start: points and marks, but for the
//   last title mark and the last point before it, which still say the title and the media
//   time of the audio at the start.
//
// Positions only grow: a point or mark older than the last of its kind is refused.
//
// Not thread-safe: its owner (DiskTape) holds it under its own lock. Throws only
// std::bad_alloc.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace sonavire::engine {

// Index points closer than this many bytes are one (the first is kept).
inline constexpr uint64_t kIndexSpacing = 4096;
// A mark's text is cut to this many bytes (an ICY block's most).
inline constexpr size_t kMaxMarkText = 4080;

struct TimePoint {
  uint64_t position = 0;
  uint64_t media_ms = 0;
  bool operator==(const TimePoint&) const = default;
};

struct TitleMark {
  uint64_t position = 0;  // where the title's audio begins
  std::string title;      // as received: bytes, maybe not UTF-8
  bool operator==(const TitleMark&) const = default;
};

struct GapMark {
  uint64_t position = 0;  // the first byte after the gap
  std::string reason;     // in words, such as "The station was joined again."
  bool operator==(const GapMark&) const = default;
};

class TapeIndex {
 public:
  explicit TapeIndex(uint64_t max_mark_bytes) : max_mark_bytes_(max_mark_bytes) {}

  // Each returns whether it was kept (false: older than the last of its kind, or a point
  // closer than kIndexSpacing, or a time earlier than the last point's).
  bool AddPoint(TimePoint point);
  bool AddTitle(uint64_t position, std::string title);
  bool AddGap(uint64_t position, std::string reason);
  // The span now begins at start.
  void Trim(uint64_t start);

  // The position of the last point at or before media_ms; the first point's when every
  // point is later; none when there are no points.
  std::optional<uint64_t> PositionAt(uint64_t media_ms) const;
  // The media time at position: the last point at or before it, carried on at the rate
  // between it and the next point when there is one; none before the first point.
  std::optional<uint64_t> MediaTimeAt(uint64_t position) const;
  // The first point whose media time is at least media_ms.
  std::optional<TimePoint> FirstPointFrom(uint64_t media_ms) const;
  std::optional<TimePoint> LastPoint() const;
  // The title heard at position: the last title mark at or before it.
  std::optional<TitleMark> TitleAt(uint64_t position) const;

  const std::deque<TimePoint>& points() const { return points_; }
  const std::deque<TitleMark>& titles() const { return titles_; }
  const std::deque<GapMark>& gaps() const { return gaps_; }
  uint64_t mark_bytes() const { return mark_bytes_; }

 private:
  void FitMarks();

  const uint64_t max_mark_bytes_;
  std::deque<TimePoint> points_;  // positions and times ascending
  std::deque<TitleMark> titles_;  // positions ascending
  std::deque<GapMark> gaps_;      // positions ascending
  uint64_t mark_bytes_ = 0;       // what titles_ and gaps_ cost (see above)
};

}  // namespace sonavire::engine
