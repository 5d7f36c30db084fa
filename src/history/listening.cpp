/*
 * Follows one candidate title at a time. Observe first settles the time heard up to now, then
 * keeps, pauses or replaces the candidate; Tick only does the settling. Moments are passed in,
 * steady time measuring the listening and wall time stamping the entry.
 */
#include "history/listening.h"

#include <utility>

namespace sonavire::history {

using std::chrono::steady_clock;

// Earlier stretches plus the running one: 4 s before a pause and 3 s since give 7 s. A now before
// heard_since adds nothing.
steady_clock::duration Listening::HeardBy(const Candidate& candidate, steady_clock::time_point now) {
  steady_clock::duration heard = candidate.heard_before;
  if (candidate.heard_since && now > *candidate.heard_since) heard += now - *candidate.heard_since;
  return heard;
}

std::optional<Entry> Listening::RecordIfDue(steady_clock::time_point now) {
  if (!candidate_ || candidate_->recorded || HeardBy(*candidate_, now) < kHeardEnough) return std::nullopt;
  // The candidate stays in place with this mark, so the same title returning after a pause gives
  // no second entry.
  candidate_->recorded = true;
  return Entry{candidate_->started, CapField(candidate_->station_name, kMaxStationNameBytes),
               CapField(candidate_->station_url, kMaxStationUrlBytes),
               CapField(candidate_->title, kMaxTitleBytes)};
}

std::optional<Entry> Listening::Observe(const Moment& now, const Heard& heard) {
  // What was heard up to now counts first, whatever shows from now on.
  std::optional<Entry> entry = RecordIfDue(now.steady);
  const bool same_station = candidate_ && heard.under_way && candidate_->station_url == heard.station_url;
  if (!same_station) {
    candidate_.reset();
  } else if (heard.title.empty()) {
    // Paused: the same title may come back.
    if (candidate_->heard_since) {
      candidate_->heard_before = HeardBy(*candidate_, now.steady);
      candidate_->heard_since.reset();
    }
    candidate_->station_name = heard.station_name;
    return entry;
  } else if (heard.title == candidate_->title) {
    // Only a paused title starts a new stretch; resetting a running one would lose the time since
    // it began.
    if (!candidate_->heard_since) candidate_->heard_since = now.steady;
    candidate_->station_name = heard.station_name;
    return entry;
  } else {
    candidate_.reset();
  }
  if (heard.under_way && !heard.title.empty()) {
    Candidate next;
    next.station_url = heard.station_url;
    next.station_name = heard.station_name;
    next.title = heard.title;
    next.started = now.wall;
    next.heard_since = now.steady;
    candidate_ = std::move(next);
  }
  return entry;
}

std::optional<Entry> Listening::Tick(const Moment& now) { return RecordIfDue(now.steady); }

std::optional<steady_clock::time_point> Listening::Due() const {
  if (!candidate_ || candidate_->recorded || !candidate_->heard_since) return std::nullopt;
  // With 4 s heard before the pause, this is 6 s after heard_since.
  return *candidate_->heard_since + (kHeardEnough - candidate_->heard_before);
}

}  // namespace sonavire::history
