/*
 * Keeps points, titles and gaps in three ordered deques. New entries go in at the back and are
 * refused when out of order, and old ones leave from the front, which is what lets the lookups use
 * binary search. Titles and gaps share one budget: mark_bytes_ must rise and fall by the same Cost
 * whenever a mark enters or leaves.
 */
#include "tape/tape_index.h"

#include <algorithm>

#include "tape/song_tape.h"

namespace sonavire::engine {
namespace {

uint64_t Cost(const std::string& text) { return text.size() + kMarkOverhead; }

// Counts bytes, so the cut may split a multi-byte character.
void Cut(std::string& text) {
  if (text.size() > kMaxMarkText) text.resize(kMaxMarkText);
}

}  // namespace

bool TapeIndex::AddPoint(TimePoint point) {
  if (!points_.empty()) {
    const TimePoint& last = points_.back();
    // After a point at 10000 the next one kept is at 14096 or later. An equal media time is
    // accepted, so neighbours may share a time but not a position.
    if (point.position < last.position + kIndexSpacing || point.media_ms < last.media_ms) return false;
  }
  points_.push_back(point);
  return true;
}

bool TapeIndex::AddTitle(uint64_t position, std::string title) {
  if (!titles_.empty() && position < titles_.back().position) return false;
  Cut(title);
  // Charged after the cut, so that removal later subtracts the same amount, and before the move
  // takes the text.
  mark_bytes_ += Cost(title);
  titles_.push_back({position, std::move(title)});
  // May drop even the mark just added, if it alone costs more than the limit; the result is still
  // true.
  FitMarks();
  return true;
}

bool TapeIndex::AddGap(uint64_t position, std::string reason) {
  if (!gaps_.empty() && position < gaps_.back().position) return false;
  Cut(reason);
  mark_bytes_ += Cost(reason);
  gaps_.push_back({position, std::move(reason)});
  FitMarks();
  return true;
}

void TapeIndex::Trim(uint64_t start) {
  while (points_.size() >= 2 && points_[1].position <= start) points_.pop_front();
  // With titles at 0, 5000 and 9000, Trim(6000) drops the first and keeps 5000, which is still
  // playing at 6000.
  while (titles_.size() >= 2 && titles_[1].position <= start) {
    mark_bytes_ -= Cost(titles_.front().title);
    titles_.pop_front();
  }
  // A gap says nothing about later audio, so none before start is kept; one exactly at start
  // stays.
  while (!gaps_.empty() && gaps_.front().position < start) {
    mark_bytes_ -= Cost(gaps_.front().reason);
    gaps_.pop_front();
  }
}

void TapeIndex::FitMarks() {
  while (mark_bytes_ > max_mark_bytes_ && (!titles_.empty() || !gaps_.empty())) {
    // On equal positions the title goes before the gap.
    const bool title_first =
        !titles_.empty() && (gaps_.empty() || titles_.front().position <= gaps_.front().position);
    if (title_first) {
      mark_bytes_ -= Cost(titles_.front().title);
      titles_.pop_front();
    } else {
      mark_bytes_ -= Cost(gaps_.front().reason);
      gaps_.pop_front();
    }
  }
}

std::optional<uint64_t> TapeIndex::PositionAt(uint64_t media_ms) const {
  if (points_.empty()) return std::nullopt;
  // Finds the first point later than media_ms; the one before it is the last of those sharing a
  // time.
  auto after = std::upper_bound(points_.begin(), points_.end(), media_ms,
                                [](uint64_t ms, const TimePoint& point) { return ms < point.media_ms; });
  if (after == points_.begin()) return points_.front().position;
  return std::prev(after)->position;
}

std::optional<uint64_t> TapeIndex::MediaTimeAt(uint64_t position) const {
  auto after = std::upper_bound(points_.begin(), points_.end(), position,
                                [](uint64_t at, const TimePoint& point) { return at < point.position; });
  if (after == points_.begin()) return std::nullopt;
  const TimePoint& before = *std::prev(after);
  // Past the last point there is no rate to go by, so its time is returned unchanged.
  if (after == points_.end()) return before.media_ms;
  // Between two points: carried on at their rate (their positions differ: see AddPoint).
  const long double share = static_cast<long double>(position - before.position) /
                            static_cast<long double>(after->position - before.position);
  // Between (0, 0 ms) and (8192, 1000 ms), position 2048 has share 0.25 and gives 250 ms.
  return before.media_ms +
         static_cast<uint64_t>(share * static_cast<long double>(after->media_ms - before.media_ms));
}

std::optional<TimePoint> TapeIndex::FirstPointFrom(uint64_t media_ms) const {
  // Among points of equal time this takes the earliest, whereas PositionAt takes the latest.
  auto from = std::lower_bound(points_.begin(), points_.end(), media_ms,
                               [](const TimePoint& point, uint64_t ms) { return point.media_ms < ms; });
  if (from == points_.end()) return std::nullopt;
  return *from;
}

std::optional<TimePoint> TapeIndex::LastPoint() const {
  if (points_.empty()) return std::nullopt;
  return points_.back();
}

std::optional<TitleMark> TapeIndex::TitleAt(uint64_t position) const {
  auto after = std::upper_bound(titles_.begin(), titles_.end(), position,
                                [](uint64_t at, const TitleMark& mark) { return at < mark.position; });
  if (after == titles_.begin()) return std::nullopt;
  return *std::prev(after);
}

}  // namespace sonavire::engine
