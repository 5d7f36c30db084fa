#include "recording/song_copy.h"

#include <algorithm>

#include "presenter/display_text.h"
#include "recording/file_names.h"
#include "recording/id3_tag.h"
#include "text/artist_title.h"

namespace sonavire::recording {
namespace {

// Bytes before the song's mark scanned as well, so that its first frame is found by the
// frames before it and not by a look-alike inside the one that spans the mark.
constexpr uint64_t kLeadIn = 16 * 1024;
// The audio of a transport stream ends past a song's end by a frame and the packets
// around it.
constexpr uint64_t kTsTail = kMaxFrameBytes + 64 * kTsPacketBytes;
// How far the tape should grow before a Step is worth it: half a second at 128 kbit/s.
constexpr uint64_t kStepBytes = 8 * 1024;

}  // namespace

std::optional<engine::TapeMark> ShownSong(const std::vector<engine::TapeMark>& marks,
                                          const std::string& shown_title, uint64_t decoded) {
  if (marks.empty()) return std::nullopt;
  const engine::TapeMark* reached = nullptr;         // the last the decoder has reached
  const engine::TapeMark* titled_reached = nullptr;  // ... of those titled as shown
  const engine::TapeMark* titled = nullptr;          // the last titled as shown
  for (const engine::TapeMark& mark : marks) {
    const bool is_reached = mark.offset <= decoded || mark.first;
    if (is_reached) reached = &mark;
    if (mark.title != shown_title) continue;
    titled = &mark;
    if (is_reached) titled_reached = &mark;
  }
  if (titled_reached != nullptr) return *titled_reached;
  if (titled != nullptr) return *titled;
  if (reached != nullptr) return *reached;
  return marks.front();
}

SongCopy::SongCopy(SongOrder order, std::chrono::system_clock::time_point now) : order_(std::move(order)) {
  head_ = order_.tape->Head();
  container_ = DetectContainer(head_);
  if (container_ == Container::Unknown && LooksLikeTransportStream(head_)) {
    // HLS in MPEG-TS: the audio inside is cut as it would be on its own.
    TsAudio audio;
    std::vector<uint8_t> inside;
    for (const TsAudio::Piece& piece : audio.Feed(head_, 0))
      inside.insert(inside.end(), piece.bytes.begin(), piece.bytes.end());
    container_ = DetectContainer(inside);
    if (container_ == Container::Ogg) container_ = Container::Unknown;
    head_ = std::move(inside);
    transport_ = true;
  }
  if (container_ == Container::Unknown)
    throw RecordingError(
        "This station's audio cannot be cut into songs: its format is not MP3, AAC (ADTS) or Ogg.");
  title_ = order_.mark.title;
  time_name_ = TimeName(now);
  name_ = SafeFileName(ToDisplayUtf8(title_), time_name_);
  through_ = order_.mark.offset;
  if (!order_.join_short) Settle();
  partial_ = order_.mark.first;
  const uint64_t lead_in = container_ == Container::Ogg ? 0 : kLeadIn;
  next_ = order_.mark.offset > lead_in ? order_.mark.offset - lead_in : 0;
}

uint64_t SongCopy::PositionOf(size_t index) const {
  // The last run that begins at or before index.
  auto run =
      std::upper_bound(runs_.begin(), runs_.end(), index, [](size_t i, const Run& r) { return i < r.index; });
  if (run == runs_.begin()) return next_;
  --run;
  return transport_ ? run->position : run->position + (index - run->index);
}

void SongCopy::Take(std::span<const uint8_t> bytes, uint64_t position) {
  if (!transport_) {
    if (runs_.empty() || runs_.back().position + (pending_.size() - runs_.back().index) != position)
      runs_.push_back(Run{pending_.size(), position});
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return;
  }
  for (TsAudio::Piece& piece : ts_audio_.Feed(bytes, position)) {
    runs_.push_back(Run{pending_.size(), piece.position});
    pending_.insert(pending_.end(), piece.bytes.begin(), piece.bytes.end());
  }
}

void SongCopy::Drop(size_t count) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(count));
  // The run holding the first byte left begins there now.
  size_t first = 0;
  while (first + 1 < runs_.size() && runs_[first + 1].index <= count) ++first;
  if (!runs_.empty() && runs_[first].index < count && !transport_)
    runs_[first].position += count - runs_[first].index;
  runs_.erase(runs_.begin(), runs_.begin() + static_cast<ptrdiff_t>(first));
  for (Run& run : runs_) run.index = run.index > count ? run.index - count : 0;
  if (pending_.empty()) runs_.clear();
}

std::optional<uint64_t> SongCopy::End() const { return order_.tape->SongEnd(through_); }

uint64_t SongCopy::Wanted() const {
  if (done_) return UINT64_MAX;
  return next_ + kStepBytes - 1;
}

bool SongCopy::LastsLongEnough(uint64_t end) const {
  const uint64_t rate = order_.tape->byte_rate();
  const uint64_t begin = order_.mark.offset;
  if (rate > 0) return end > begin && end - begin >= rate * static_cast<uint64_t>(kShortestSong.count());
  const std::optional<engine::TapeMark> next = order_.tape->MarkFrom(end);
  // The next mark gone from the tape already: the song was long.
  return !next || next->offset != end || next->arrived - order_.mark.arrived >= kShortestSong;
}

void SongCopy::Emit(std::span<const uint8_t> bytes) {
  if (settled_) {
    file_->Write(bytes);
    return;
  }
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  // Long enough at any rate we cut: the title is the one now.
  if (held_.size() >= kMostHeld) Settle();
}

void SongCopy::Settle() {
  if (settled_) return;
  const std::string title = ToDisplayUtf8(title_);
  name_ = SafeFileName(title, time_name_);
  file_.emplace(StationFolder(order_.music, order_.station), name_,
                std::string(ExtensionOf(container_, head_)));
  settled_ = true;
  if (container_ == Container::Mpeg && !title.empty()) {
    const ArtistTitle parts = SplitArtistTitle(title);
    file_->Write(Id3v2Tag(parts.artist, parts.title));
  }
  file_->Write(held_);
  held_ = {};
}

bool SongCopy::WriteFrames(bool at_end, bool may_join) {
  const FrameScan scan = ScanFrames(container_, pending_, at_end);
  std::optional<uint64_t> end = End();
  const uint64_t rate = order_.tape->byte_rate();
  bool after = false;
  for (const Frame& frame : scan.frames) {
    const uint64_t at = PositionOf(frame.offset);
    if (at < order_.mark.offset) continue;
    while (end && at >= *end && may_join && !settled_ && !LastsLongEnough(*end)) {
      // Too short: the next song comes into this file, and its title names it.
      through_ = *end;
      if (const std::optional<engine::TapeMark> next = order_.tape->MarkFrom(*end);
          next && next->offset == *end)
        title_ = next->title;
      end = End();
    }
    if (end && at >= *end) {
      after = true;
      break;
    }
    const std::span<const uint8_t> bytes(pending_.data() + frame.offset, frame.size);
    if (frames_written_ == 0 && container_ == Container::Ogg && !IsOggStreamStart(bytes)) {
      const std::vector<uint8_t> headers = OggHeaderPages(head_);
      if (headers.empty()) partial_ = true;  // the stream's headers were not kept
      Emit(headers);
    }
    Emit(bytes);
    ++frames_written_;
    // Five seconds in at the byte rate: long enough whatever follows.
    if (!settled_ && rate > 0 && LastsLongEnough(at + frame.size)) Settle();
  }
  Drop(after ? pending_.size() : scan.resolved);
  return after;
}

bool SongCopy::Step() {
  if (done_) return true;
  const engine::SongTape& tape = *order_.tape;
  while (true) {
    // Read whether it is finished first: bytes read after that are all there will be.
    const bool finished = tape.finished();
    const std::optional<uint64_t> end = End();
    // The song's last frame may reach past its end by a frame at most.
    const uint64_t to = end ? *end + (transport_ ? kTsTail : kMaxFrameBytes + 8) : UINT64_MAX;
    const engine::TapeRead read = tape.Read(next_, to);
    if (read.from > next_) {
      // Dropped from the tape before they were taken: what was pending cannot be whole.
      if (read.from > order_.mark.offset) partial_ = true;
      pending_.clear();
      runs_.clear();
    }
    uint64_t position = read.from;
    for (const engine::TapeSlice& slice : read.slices) {
      Take(std::span(slice.bytes.get(), slice.size), position);
      position += slice.size;
    }
    next_ = read.end;
    if (WriteFrames(false, true)) return done_ = true;
    if (End() != end) continue;  // the next song joined: read on to its end
    const bool all_in = (end && next_ >= to) || (finished && next_ >= tape.end());
    if (all_in) {
      WriteFrames(true, false);
      done_ = true;
    }
    return done_;
  }
}

std::filesystem::path SongCopy::Finish() {
  if (!done_) {
    cut_short_ = true;
    WriteFrames(true, false);
    done_ = true;
  }
  if (frames_written_ == 0) {
    file_.reset();
    throw RecordingError("Nothing of \"" + name_ + "\" was received to be saved.");
  }
  Settle();
  return file_->Finish();
}

}  // namespace sonavire::recording
