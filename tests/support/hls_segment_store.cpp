/*
 * Produces segment bytes by index along one of two paths. Packed audio is built from the index
 * alone, so any segment can be made at any time. MPEG-TS and fMP4 go through a stateful muxer,
 * which must see segments in order, so results are kept in a map and the oldest are dropped. Both
 * paths take audio from the tone loop, timing from run_offset and titles from the schedule.
 */
#include "hls_segment_store.h"

#include <algorithm>
#include <cmath>

#include "packed_audio.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace sonavire::test {

namespace {

// A title change at exactly a period's boundary is looked up just after it, so rounding
// cannot put it in the period before.
constexpr double kAfterBoundary = 1e-9;

// The format decides the codec, whatever codec the plan's tone names.
ToneLoopParameters LoopFor(const SegmentStorePlan& plan) {
  ToneLoopParameters tone = plan.tone;
  tone.codec = plan.format == HlsFormat::Mp3 ? Codec::Mp3 : Codec::AacAdts;
  return tone;
}

}  // namespace

// The loop and titles are built from plan_, so plan_ must stay declared before them. Packed
// formats leave the muxer empty.
HlsSegmentStore::HlsSegmentStore(SegmentStorePlan plan)
    : plan_(std::move(plan)), loop_(LoopFor(plan_)), titles_(plan_.titles, plan_.title_period_seconds) {
  if (plan_.format == HlsFormat::MpegTs) {
    muxer_.emplace<TsSegmenter>(loop_.sample_rate(), plan_.tone.channels, loop_.extradata(),
                                kHlsTimestampBase90kHz);
  } else if (plan_.format == HlsFormat::Fmp4) {
    init_ = muxer_.emplace<Fmp4Segmenter>(loop_.sample_rate(), plan_.tone.channels, loop_.extradata())
                .init_segment();
  }
}

HlsSegmentStore::~HlsSegmentStore() = default;

std::string HlsSegmentStore::title_at(double seconds) const {
  if (titles_.empty()) return {};
  return titles_.title(titles_.index_at(seconds));
}

// Example: with a new run every 4 segments, index 6 lies 2 segments into its run.
int64_t HlsSegmentStore::run_offset(int64_t index) const {
  const int64_t run_index = plan_.discontinuity_every > 0 ? index % plan_.discontinuity_every : index;
  return run_index * loop_.segment_samples();
}

bool HlsSegmentStore::carries_station(int64_t index) const {
  return !plan_.station.empty() && (plan_.station_segments <= 0 || index < plan_.station_segments);
}

std::vector<Id3Frame> HlsSegmentStore::tag_frames(int64_t index, const std::string& title) const {
  std::vector<Id3Frame> frames;
  if (!title.empty()) frames = Id3TitleFrames(title, plan_.title_style);
  if (carries_station(index))
    for (Id3Frame& frame : Id3StationFrames(plan_.station)) frames.push_back(std::move(frame));
  return frames;
}

std::vector<TimedTag> HlsSegmentStore::tags_of(int64_t index) const {
  if (titles_.empty()) {
    if (!carries_station(index)) return {};
    return {{0, Id3Tag(tag_frames(index, {}))}};
  }
  const int64_t samples = loop_.segment_samples();
  const double rate = loop_.sample_rate();
  // Titles follow stream time, not run time, so a discontinuity does not restart them.
  const double start = static_cast<double>(index * samples) / rate;
  const double end = static_cast<double>((index + 1) * samples) / rate;
  std::vector<TimedTag> tags;
  size_t current = titles_.index_at(start + kAfterBoundary);
  tags.push_back({0, Id3Tag(tag_frames(index, titles_.title(current)))});
  const double period = plan_.title_period_seconds;
  // Without a positive period there are no turns to look for, and the division below must not
  // happen.
  if (!(period > 0.0)) return tags;
  // Starts at the first turn after the segment's start. With 2 s segments and a 3 s period,
  // segment 1 covers 2 to 4 s; turn 1 falls at 3 s, 1 s into it. A turn exactly at the end belongs
  // to the next segment.
  for (double turn = std::floor(start / period) + 1; turn * period < end; ++turn) {
    const double change = turn * period;
    const size_t next = titles_.index_at(change + kAfterBoundary);
    // The same title again, as with a list of one, adds no tag.
    if (next == current) continue;
    current = next;
    // Rounding could reach the segment's end, so the offset is held to its last sample.
    const int64_t offset = std::clamp<int64_t>(std::llround((change - start) * rate), 0, samples - 1);
    tags.push_back({offset, Id3Tag(tag_frames(index, titles_.title(current)))});
  }
  return tags;
}

// Carries one tag, so a title that changes mid-segment shows up only in the next segment. The
// timestamp counts from the run's start: 96000 samples at 48 kHz add 180000 to the base.
std::string HlsSegmentStore::make_packed(int64_t index) {
  const LoopSegment& audio = loop_.segment(index);
  const int64_t timestamp =
      kHlsTimestampBase90kHz + av_rescale(run_offset(index), 90000, loop_.sample_rate());
  std::vector<Id3Frame> frames = {Id3TimestampFrame(static_cast<uint64_t>(timestamp))};
  const double start = static_cast<double>(index * loop_.segment_samples()) / loop_.sample_rate();
  for (Id3Frame& frame : tag_frames(index, title_at(start + kAfterBoundary)))
    frames.push_back(std::move(frame));
  return Id3Tag(frames) + PackedAudio(audio, loop_.parameters().codec, loop_.extradata());
}

std::string HlsSegmentStore::mux_next() {
  const int64_t index = next_index_;
  const bool run_starts =
      index > 0 && plan_.discontinuity_every > 0 && index % plan_.discontinuity_every == 0;
  // A fresh muxer starts the run without state from the previous one.
  if (run_starts && plan_.format == HlsFormat::MpegTs) {
    muxer_.emplace<TsSegmenter>(loop_.sample_rate(), plan_.tone.channels, loop_.extradata(),
                                kHlsTimestampBase90kHz);
  } else if (run_starts) {
    muxer_.emplace<Fmp4Segmenter>(loop_.sample_rate(), plan_.tone.channels, loop_.extradata());
  }
  const LoopSegment& audio = loop_.segment(index);
  const int64_t first_sample = run_offset(index);
  const std::vector<TimedTag> tags = tags_of(index);
  if (auto* ts = std::get_if<TsSegmenter>(&muxer_)) return ts->Mux(audio, first_sample, tags);
  return std::get<Fmp4Segmenter>(muxer_).Mux(audio, first_sample, tags);
}

std::shared_ptr<const std::string> HlsSegmentStore::segment(int64_t index) {
  if (index < 0) return nullptr;
  // Needs no lock, as this path touches neither the muxer nor the kept segments.
  if (plan_.format == HlsFormat::AacAdts || plan_.format == HlsFormat::Mp3) {
    return std::make_shared<const std::string>(make_packed(index));
  }
  std::lock_guard lock(mutex_);
  if (index < next_index_) {
    const auto kept = kept_.find(index);
    return kept == kept_.end() ? nullptr : kept->second;
  }
  // The index advances only after a successful mux, so a throw leaves it on the failed segment.
  // The map is ordered by index, so its first entry is the oldest.
  while (next_index_ <= index) {
    kept_[next_index_] = std::make_shared<const std::string>(mux_next());
    ++next_index_;
    while (static_cast<int>(kept_.size()) > plan_.kept_segments) kept_.erase(kept_.begin());
  }
  return kept_[index];
}

}  // namespace sonavire::test
