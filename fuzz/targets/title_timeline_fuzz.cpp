// Fuzz target for the title timeline (audio/title_timeline.h): the input drives a stream's
// metadata changes, the decoder's runs, its end and the player's takes, and a reference
// model written from the header's contract says what may, and what must, come out of
// each take.
//
// The model keeps every change kept (a repeat of the latest text is not one), with its
// arrival order and position, and works out each change's frame from the runs once the
// decoder has passed it: the first change at the first run's frame; a change within a
// run's bytes as far into its frames as into its bytes (rounded either way); one in bytes
// that became no frames at the next run's first frame, or at the end once the decoder has
// ended; one that arrived behind the decoder anywhere from where its bytes went to the
// start of the run being decoded then. Where the frame is not known yet it keeps the
// least it can become. Every take is checked against it:
//  - what comes out are kept changes, in arrival order, each once;
//  - a change comes out of TakeHeard(h) only when its frame is before h, unless at least
//    kMaxPending changes arrived after it (the early hand-out of a flood);
//  - a change is left out for good only when the same take hands out at least
//    kMaxPending newer changes early (the flood pushed it out before anyone took it);
//  - once the decoder has passed a change and its frame (and that of every change before
//    it) is before h, TakeHeard(h) has handed it out;
//  - LatestHeard(h) is the last of what TakeHeard(h) would hand out; next_frame() is
//    where the next comes out; pending() is never more than what has not come out, never
//    less than that or kMaxPending, and never more than twice kMaxPending;
//  - at the close, TakeAll (or, once the decoder has ended, a take past the end) hands
//    out everything left.
//
// Input: operations, each one byte then its arguments (a missing byte reads as 0):
//   op % 16 = 0-3   Arrived: [text] [position] [amount]
//             4-6   a new run after the last: [flags] [bytes amount] [frames amount]
//                   [gap amounts, as the flags say]
//             7-8   a run from the last one's position, right after its frames: [flags]
//                   [bytes amount] [frames amount]
//             9-10  TakeHeard: [heard] [amount]
//             11    probes LatestHeard and next_frame at a frame: [heard] [amount]
//             12    a flood of blocks: [count] [step]
//             13    a run of no frames past the last run's bytes: [bytes amount] [gap]
//             14    Ended: [amount]
//             15    TakeAll
// An amount is one byte, its top two bits saying how many more bytes follow (0-2) and how
// far it scales. The text byte: bits 0-1 pick the latest text again, a text seen before
// (that no waiting change has), or a new text with (bits 2-5) bytes of the input. Run
// flags: bit 0 bytes unknown (0), bit 1 a gap of bytes before the run, bit 2 a gap of
// frames. Nothing arrives or is decoded once the decoder has ended.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/title_timeline.h"
#include "support/byte_reader.h"
#include "support/check.h"

namespace {

using sonavire::engine::DecodedRun;
using sonavire::engine::TitleTimeline;
using sonavire::fuzz::ByteReader;

__extension__ typedef unsigned __int128 Wide;

constexpr size_t kMaxPending = TitleTimeline::kMaxPending;
constexpr uint64_t kUnbounded = UINT64_MAX;  // no upper bound known yet
constexpr size_t kMaxArrivals = 1024;        // keeps one input quick

// The frames a change may begin at: lo to hi, both included.
struct Frames {
  uint64_t lo = 0;
  uint64_t hi = kUnbounded;
};

struct Run {
  uint64_t position = 0;
  std::optional<uint64_t> bytes;  // nullopt: not known, ends where the next begins
  uint64_t frame = 0;
  uint64_t frames = 0;
};

struct Change {
  std::string text;
  uint64_t position = 0;  // after the first-change and in-order rules
  bool first = false;
  std::optional<uint64_t> behind_frame;  // arrived behind the decoder: the open run's start
  bool placed = false;                   // the decoder has passed it (or ended)
  Frames frames;                         // once placed
  uint64_t due_by = kUnbounded;          // once placed: the latest frame it and all before it begin
  std::optional<uint64_t> taken_heard;   // came out of TakeHeard(heard), not early
};

class Reference {
 public:
  const std::optional<std::string>& latest() const { return latest_; }
  size_t kept() const { return changes_.size(); }
  size_t waiting() const { return changes_.size() - next_; }
  bool ended() const { return ended_; }

  // Whether `text` may arrive without two waiting changes sharing a text (so that each
  // text taken names one change): the latest again (dropped), or one nobody waits with.
  bool MayArrive(const std::string& text) const {
    if (latest_ == text) return true;
    const auto it = last_index_.find(text);
    return it == last_index_.end() || it->second < next_;
  }

  void Arrived(const std::string& text, uint64_t position) {
    if (latest_ == text) return;
    latest_ = text;
    Change change;
    change.text = text;
    change.first = changes_.empty();
    change.position = change.first ? 0 : std::max(position, last_position_);
    last_position_ = change.position;
    if (!change.first && !runs_.empty() && change.position < runs_.back().position)
      change.behind_frame = runs_.back().frame;
    last_index_[text] = changes_.size();
    changes_.push_back(std::move(change));
  }

  void Decoded(const DecodedRun& run) {
    if (run.frames == 0) return;
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (run.position == last.position && run.frame == last.frame + last.frames) {
        last.frames += run.frames;
        if (!last.bytes || run.bytes == 0)
          last.bytes.reset();
        else
          *last.bytes += run.bytes;
        return;
      }
    }
    runs_.push_back(Run{run.position, run.bytes > 0 ? std::optional<uint64_t>(run.bytes) : std::nullopt,
                        run.frame, run.frames});
    while (placed_ < changes_.size() && changes_[placed_].position < run.position) Place(placed_++);
  }

  void Ended(uint64_t end) {
    ended_ = true;
    end_ = end;
    while (placed_ < changes_.size()) Place(placed_++);
  }

  // One take's texts; `heard` nullopt for TakeAll.
  void Taken(const std::vector<std::string>& texts, std::optional<uint64_t> heard) {
    std::vector<bool> early(texts.size());
    std::vector<size_t> skips;  // where in `texts` changes were left out
    for (size_t k = 0; k < texts.size(); ++k) {
      size_t m = next_;
      while (m < changes_.size() && changes_[m].text != texts[k]) ++m;
      FUZZ_CHECK(m < changes_.size());  // a change that waits, after the last taken
      if (m > next_) skips.push_back(k);
      early[k] = changes_.size() - 1 - m >= kMaxPending;
      if (heard && !early[k]) {
        changes_[m].taken_heard = *heard;
        CheckNotBeforeItsFrame(m);
      }
      next_ = m + 1;
    }
    // Left out for good: only behind at least kMaxPending newer ones handed out early.
    for (const size_t skip : skips) {
      const auto newer_early =
          std::count(early.begin() + static_cast<std::ptrdiff_t>(skip), early.end(), true);
      FUZZ_CHECK(static_cast<size_t>(newer_early) >= kMaxPending);
    }
    if (!heard) {
      FUZZ_CHECK(next_ == changes_.size());  // TakeAll leaves nothing
    } else if (next_ < changes_.size()) {
      // The oldest left must not be due: placed, and it and all before it begin before `heard`.
      const Change& next = changes_[next_];
      FUZZ_CHECK(!(next.placed && next.due_by < *heard));
    }
  }

  void CheckPending(size_t pending) const {
    FUZZ_CHECK(pending <= waiting());
    FUZZ_CHECK(pending >= std::min(waiting(), kMaxPending));
    FUZZ_CHECK(pending <= 2 * kMaxPending);
  }

  // next_frame() against a copy of the timeline: something comes out at `frame` + 1, and
  // (unless the early hand-out's 0) nothing before; the next change may begin there.
  void CheckNextFrame(std::optional<uint64_t> frame, const TitleTimeline& timeline) const {
    if (waiting() == 0) FUZZ_CHECK(!frame);
    if (!frame) return;
    FUZZ_CHECK(*frame < kUnbounded);
    TitleTimeline after = timeline;
    FUZZ_CHECK(!after.TakeHeard(*frame + 1).empty());
    if (*frame == 0) return;
    TitleTimeline at = timeline;
    FUZZ_CHECK(at.TakeHeard(*frame).empty());
    const Change& next = changes_[next_];
    FUZZ_CHECK(FramesOf(next).lo <= *frame);
    if (next.placed) FUZZ_CHECK(*frame <= next.due_by);
  }

  // At the close, once everything has come out: what was taken before its frame was
  // known must not have been early by what is known now.
  void Close() const {
    FUZZ_CHECK(next_ == changes_.size());
    for (size_t i = placed_; i < changes_.size(); ++i) CheckNotBeforeItsFrame(i);
  }

 private:
  void Place(size_t i) {
    Change& change = changes_[i];
    change.frames = FramesOf(change);
    change.placed = true;
    change.due_by = std::max(change.frames.hi, i > 0 ? changes_[i - 1].due_by : 0);
    CheckNotBeforeItsFrame(i);
  }

  void CheckNotBeforeItsFrame(size_t i) const {
    const Change& change = changes_[i];
    if (change.taken_heard) FUZZ_CHECK(FramesOf(change).lo < *change.taken_heard);
  }

  // Where a change begins by what is known now: exact once the decoder has passed it,
  // else the least it can become.
  Frames FramesOf(const Change& change) const {
    if (change.placed) return change.frames;
    if (change.first) {
      if (!runs_.empty()) return {runs_.front().frame, runs_.front().frame};
      if (ended_) return {end_, end_};
      return {};
    }
    Frames frames = FramesOfPosition(change.position);
    if (change.behind_frame && frames.hi != kUnbounded) frames.hi = std::max(frames.hi, *change.behind_frame);
    return frames;
  }

  Frames FramesOfPosition(uint64_t position) const {
    if (runs_.empty()) return ended_ ? Frames{end_, end_} : Frames{};
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), position,
                                        [](uint64_t p, const Run& run) { return p < run.position; });
    if (after == runs_.begin()) return {runs_.front().frame, runs_.front().frame};  // before the first run
    const Run& run = *std::prev(after);
    if (position == run.position) return {run.frame, run.frame};
    if (after != runs_.end()) {
      const uint64_t end = run.bytes ? run.position + *run.bytes : after->position;
      if (position < end) return Proportion(run, position, end);
      return {after->frame, after->frame};  // bytes that became no frames
    }
    // The latest run.
    if (!ended_) return {run.frame, kUnbounded};
    if (run.bytes) {
      if (position < run.position + *run.bytes) return Proportion(run, position, run.position + *run.bytes);
      return {end_, end_};
    }
    return {run.frame, end_};  // a run of unknown bytes at the end
  }

  static Frames Proportion(const Run& run, uint64_t position, uint64_t end) {
    const Wide into = Wide{position - run.position} * run.frames;
    const Wide span = end - run.position;
    return {run.frame + static_cast<uint64_t>(into / span),
            run.frame + static_cast<uint64_t>((into + span - 1) / span)};
  }

  std::vector<Change> changes_;  // the kept ones, in arrival order
  size_t next_ = 0;              // changes before it have come out or were left out
  size_t placed_ = 0;            // changes before it are placed
  std::vector<Run> runs_;        // merged, positions increasing
  std::optional<std::string> latest_;
  uint64_t last_position_ = 0;
  std::unordered_map<std::string, size_t> last_index_;  // text -> latest change with it
  bool ended_ = false;
  uint64_t end_ = 0;
};

class Driver {
 public:
  explicit Driver(ByteReader in) : in_(in) {}

  void Drive() {
    while (in_.remaining() > 0) {
      Step(in_.Byte());
      reference_.CheckPending(timeline_.pending());
    }
    Close();
  }

 private:
  void Step(uint8_t op) {
    switch (op % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        Arrive();
        break;
      case 4:
      case 5:
      case 6:
        NewRun();
        break;
      case 7:
      case 8:
        MoreOfTheRun();
        break;
      case 9:
      case 10:
        Take();
        break;
      case 11:
        Probe();
        break;
      case 12:
        Flood();
        break;
      case 13:
        EmptyRun();
        break;
      case 14:
        End();
        break;
      default:
        TakeAll();
        break;
    }
  }

  uint64_t Amount() {
    const uint8_t first = in_.Byte();
    uint64_t value = first & 63;
    switch (first >> 6) {
      case 0:
        return value;
      case 1:
        return (value << 8 | in_.Byte());
      case 2:
        return (value << 8 | in_.Byte()) << 6;
      default:
        return ((value << 8 | in_.Byte()) << 8 | in_.Byte());
    }
  }

  std::string NewText(size_t extra) {
    std::string text = "#" + std::to_string(texts_made_++) + ":";
    text += in_.Text(extra);
    return text;
  }

  std::string PickText() {
    const uint8_t pick = in_.Byte();
    std::string text;
    switch (pick & 3) {
      case 0:
        if (reference_.latest()) return *reference_.latest();
        return NewText(pick >> 2 & 15);
      case 1:
        text = seen_.empty() || (pick >> 2) % 5 == 0 ? std::string() : seen_[(pick >> 2) % seen_.size()];
        if (reference_.MayArrive(text)) return text;
        return NewText(0);
      default:
        return NewText(pick >> 2 & 15);
    }
  }

  void Arrived(const std::string& text, uint64_t position) {
    const size_t kept = reference_.kept();
    reference_.Arrived(text, position);
    timeline_.Arrived(text, position);
    last_position_ = position;
    if (reference_.kept() > kept) {
      seen_.push_back(text);
      if (seen_.size() > 8) seen_.erase(seen_.begin());
    }
  }

  void Arrive() {
    const std::string text = PickText();
    const uint8_t where = in_.Byte();
    const uint64_t amount = Amount();
    if (reference_.ended() || reference_.kept() >= kMaxArrivals) return;
    uint64_t position = 0;
    switch (where % 6) {
      case 0:
        position = next_run_position_ + amount;
        break;  // ahead of the decoder
      case 1:
        position = last_position_ + amount;
        break;  // on from the last block
      case 2:
        position = last_position_;
        break;  // where the last one was
      case 3:
        position = last_position_ - std::min(last_position_, amount);
        break;  // back
      case 4:
        position = next_run_position_ - std::min(next_run_position_, amount);
        break;  // behind the decoder
      default:
        position = 0;
        break;
    }
    Arrived(text, position);
  }

  void Decoded(const DecodedRun& run) {
    reference_.Decoded(run);
    timeline_.Decoded(run);
  }

  void NewRun() {
    const uint8_t flags = in_.Byte();
    const uint64_t bytes = (flags & 1) ? 0 : 1 + Amount();
    const uint64_t frames = 1 + Amount() % 16384;
    const uint64_t byte_gap = (flags & 2) ? 1 + Amount() : 0;
    const uint64_t frame_gap = (flags & 4) ? Amount() : 0;
    if (reference_.ended()) return;
    const DecodedRun run{next_run_position_ + byte_gap, bytes, next_frame_ + frame_gap, frames};
    Decoded(run);
    open_position_ = run.position;
    open_bytes_ = bytes;
    next_run_position_ = run.position + std::max<uint64_t>(bytes, 1);
    next_frame_ = run.frame + run.frames;
    may_merge_ = true;
  }

  // Another packet from the open run's bytes (an Ogg page's next packet).
  void MoreOfTheRun() {
    const uint8_t flags = in_.Byte();
    const uint64_t bytes = (flags & 1) ? 0 : 1 + Amount();
    const uint64_t frames = 1 + Amount() % 16384;
    if (reference_.ended() || !may_merge_) return;
    Decoded(DecodedRun{open_position_, bytes, next_frame_, frames});
    open_bytes_ = (open_bytes_ > 0 && bytes > 0) ? open_bytes_ + bytes : 0;
    next_run_position_ = std::max(next_run_position_, open_position_ + open_bytes_);
    next_frame_ += frames;
  }

  // Bytes the decoder read and made no frames of, past the open run's bytes.
  void EmptyRun() {
    const uint64_t bytes = Amount();
    const uint64_t gap = Amount();
    if (reference_.ended() || (may_merge_ && open_bytes_ == 0)) return;
    const DecodedRun run{next_run_position_ + gap, bytes, next_frame_, 0};
    Decoded(run);
    next_run_position_ = run.position + bytes + 1;
    may_merge_ = false;  // the next run starts after these bytes
  }

  void Flood() {
    const size_t count = 1 + in_.Byte();
    const uint64_t step = in_.Byte();
    for (size_t i = 0; i < count && !reference_.ended() && reference_.kept() < kMaxArrivals; ++i)
      Arrived(i % 7 == 6 ? *reference_.latest() : NewText(0), last_position_ + step);
  }

  void End() {
    const uint64_t extra = Amount();
    if (reference_.ended()) return;
    end_ = next_frame_ + extra;
    reference_.Ended(end_);
    timeline_.Ended(end_);
  }

  // A heard frame picked by the input; `amount` scales the jumps.
  uint64_t PickHeard(uint8_t how, uint64_t amount) const {
    const uint64_t plus = how >> 3 & 1;
    switch (how % 8) {
      case 0:
        return heard_;
      case 1:
        return heard_ + amount % 4096;
      case 2: {
        const std::optional<uint64_t> next = timeline_.next_frame();
        return next ? *next + plus : heard_;
      }
      case 3:
        return next_frame_ + plus;
      case 4:
        return heard_ + amount * 64;
      case 5:
        return (how >> 3) == 31 ? UINT64_MAX : (reference_.ended() ? end_ + plus : next_frame_ / 2);
      case 6:
        return amount;
      default:
        return heard_ + plus;
    }
  }

  void CheckLatestHeard(uint64_t heard) const {
    TitleTimeline copy = timeline_;
    const std::vector<std::string> texts = copy.TakeHeard(heard);
    const std::optional<std::string> latest = timeline_.LatestHeard(heard);
    if (texts.empty())
      FUZZ_CHECK(!latest);
    else
      FUZZ_CHECK(latest == texts.back());
  }

  void TakeHeard(uint64_t heard) {
    heard_ = std::max(heard_, heard);  // the device's count never goes back
    reference_.CheckNextFrame(timeline_.next_frame(), timeline_);
    const std::optional<std::string> latest = timeline_.LatestHeard(heard_);
    const std::vector<std::string> texts = timeline_.TakeHeard(heard_);
    FUZZ_CHECK(latest == (texts.empty() ? std::nullopt : std::optional<std::string>(texts.back())));
    reference_.Taken(texts, heard_);
  }

  void Take() {
    const uint8_t how = in_.Byte();
    TakeHeard(PickHeard(how, Amount()));
  }

  void Probe() {
    const uint8_t how = in_.Byte();
    CheckLatestHeard(PickHeard(how, Amount()));
    reference_.CheckNextFrame(timeline_.next_frame(), timeline_);
  }

  void TakeAll() {
    reference_.Taken(timeline_.TakeAll(), std::nullopt);
    FUZZ_CHECK(timeline_.pending() == 0);
    FUZZ_CHECK(!timeline_.next_frame());
  }

  // Everything left comes out: by a take past the end once the decoder has ended, else
  // by TakeAll.
  void Close() {
    if (reference_.ended())
      TakeHeard(std::max(end_ + 1, heard_));
    else
      TakeAll();
    reference_.Close();
    FUZZ_CHECK(timeline_.pending() == 0);
    FUZZ_CHECK(!timeline_.next_frame());
    FUZZ_CHECK(!timeline_.LatestHeard(UINT64_MAX));
  }

  ByteReader in_;
  TitleTimeline timeline_;
  Reference reference_;
  std::vector<std::string> seen_;  // the latest texts kept, for ones that come back
  uint64_t texts_made_ = 0;
  uint64_t last_position_ = 0;      // of the last block, as it arrived
  uint64_t next_run_position_ = 0;  // where the next run's bytes may begin
  uint64_t next_frame_ = 0;         // the frame after the last decoded
  uint64_t open_position_ = 0;      // of the run more packets may join
  uint64_t open_bytes_ = 0;         // its bytes so far, 0 when not known
  bool may_merge_ = false;
  uint64_t heard_ = 0;
  uint64_t end_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Driver driver(ByteReader({data, size}));
  driver.Drive();
  return 0;
}
