#include "player/title_timeline.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace sonavire::engine {

void TitleTimeline::Arrived(std::string text, uint64_t position) {
  if (latest_text_ == text) return;  // the same title again: not a change
  latest_text_ = text;
  if (!any_change_) {
    any_change_ = true;
    position = 0;  // the first title stands for the audio before it too
  }
  position = std::max(position, last_position_);
  last_position_ = position;
  unplaced_.push_back(Unplaced{std::move(text), position});
  // Too many waiting: the oldest is handed out early, and of those only the latest few
  // are kept (the rest would be shown for no time at all).
  while (placed_.size() + unplaced_.size() > kMaxPending) {
    if (!placed_.empty()) {
      early_.push_back(Unplaced{std::move(placed_.front().text), placed_.front().position});
      placed_.pop_front();
    } else {
      early_.push_back(std::move(unplaced_.front()));
      unplaced_.pop_front();
    }
  }
  if (early_.size() > kMaxPending)
    early_.erase(early_.begin(), early_.begin() + static_cast<std::ptrdiff_t>(early_.size() - kMaxPending));
}

void TitleTimeline::Decoded(const DecodedRun& run) {
  if (run.frames == 0) return;
  if (open_run_ && run.position == open_run_->position && run.frame == open_run_->frame + open_run_->frames) {
    // More audio from the same bytes (the packets of one Ogg page share its position).
    open_run_->frames += run.frames;
    open_run_->bytes = (open_run_->bytes > 0 && run.bytes > 0) ? open_run_->bytes + run.bytes : 0;
    return;
  }
  if (!first_frame_) first_frame_ = run.frame;
  PlaceBefore(run.position, run.frame);
  open_run_ = run;
}

void TitleTimeline::Ended(uint64_t end) {
  PlaceBefore(UINT64_MAX, end);
  open_run_.reset();
}

void TitleTimeline::PlaceBefore(uint64_t position, uint64_t next_frame) {
  while (!unplaced_.empty() && unplaced_.front().position < position) {
    Unplaced change = std::move(unplaced_.front());
    unplaced_.pop_front();
    uint64_t frame = next_frame;
    if (open_run_) {
      const DecodedRun& run = *open_run_;
      // The run's bytes end where they are known to, else where the next run begins.
      const uint64_t end = run.bytes > 0 ? run.position + run.bytes : position;
      if (change.position == 0 && first_frame_) {
        frame = *first_frame_;  // the first change, which may come after its audio was decoded
      } else if (change.position <= run.position) {
        frame = run.frame;
      } else if (change.position < end) {
        // Within the run: as far into its frames as into its bytes.
        frame = run.frame + (change.position - run.position) * run.frames / (end - run.position);
      }
      // Past its bytes (skipped, or a container's own): the next audio decoded.
    }
    Place(std::move(change), frame);
  }
}

void TitleTimeline::Place(Unplaced change, uint64_t frame) {
  if (!placed_.empty()) frame = std::max(frame, placed_.back().frame);
  placed_.push_back(Placed{std::move(change.text), change.position, frame});
}

void TitleTimeline::Take(std::string& text, uint64_t position, std::vector<std::string>& taken) {
  taken.push_back(std::move(text));
  taken_position_ = position;
}

std::vector<std::string> TitleTimeline::TakeHeard(uint64_t heard) {
  std::vector<std::string> taken;
  for (Unplaced& change : early_) Take(change.text, change.position, taken);
  early_.clear();
  while (!placed_.empty() && placed_.front().frame < heard) {
    Take(placed_.front().text, placed_.front().position, taken);
    placed_.pop_front();
  }
  return taken;
}

std::optional<std::string> TitleTimeline::LatestHeard(uint64_t heard) const {
  const auto after = std::find_if(placed_.begin(), placed_.end(),
                                  [&](const Placed& change) { return change.frame >= heard; });
  if (after != placed_.begin()) return std::prev(after)->text;
  if (!early_.empty()) return early_.back().text;
  return std::nullopt;
}

std::vector<std::string> TitleTimeline::TakeAll() {
  std::vector<std::string> taken;
  for (Unplaced& change : early_) Take(change.text, change.position, taken);
  early_.clear();
  for (Placed& change : placed_) Take(change.text, change.position, taken);
  for (Unplaced& change : unplaced_) Take(change.text, change.position, taken);
  placed_.clear();
  unplaced_.clear();
  return taken;
}

std::optional<uint64_t> TitleTimeline::next_frame() const {
  if (!early_.empty()) return 0;
  if (!placed_.empty()) return placed_.front().frame;
  return std::nullopt;
}

}  // namespace sonavire::engine
