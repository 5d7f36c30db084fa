#include "recording/song_copy.h"

#include "recording/file_names.h"
#include "recording/id3_tag.h"
#include "stream/display_text.h"
#include "text/artist_title.h"

namespace sonavire::recording {
namespace {

// Bytes before the song's mark scanned as well, so that its first frame is found by the
// frames before it and not by a look-alike inside the one that spans the mark.
constexpr uint64_t kLeadIn = 16 * 1024;

}  // namespace

std::optional<engine::TapeMark> ShownSong(const std::vector<engine::TapeMark>& marks, const std::string& shown_title,
                                          uint64_t decoded) {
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
  if (container_ == Container::Unknown)
    throw RecordingError("This station's audio cannot be cut into songs: its format is not MP3, AAC (ADTS) or Ogg.");
  const std::string title = ToDisplayUtf8(order_.mark.title);
  name_ = SafeFileName(title, TimeName(now));
  file_.emplace(StationFolder(order_.music, order_.station), name_, std::string(ExtensionOf(container_, head_)));
  if (container_ == Container::Mpeg && !title.empty()) {
    const ArtistTitle parts = SplitArtistTitle(title);
    file_->Write(Id3v2Tag(parts.artist, parts.title));
  }
  partial_ = order_.mark.first;
  const uint64_t lead_in = container_ == Container::Ogg ? 0 : kLeadIn;
  pending_at_ = order_.mark.offset > lead_in ? order_.mark.offset - lead_in : 0;
}

bool SongCopy::WriteFrames(bool at_end) {
  const FrameScan scan = ScanFrames(container_, pending_, at_end);
  const std::optional<uint64_t> end = order_.tape->SongEnd(order_.mark.offset);
  bool after = false;
  for (const Frame& frame : scan.frames) {
    const uint64_t at = pending_at_ + frame.offset;
    if (at < order_.mark.offset) continue;
    if (end && at >= *end) {
      after = true;
      break;
    }
    const std::span<const uint8_t> bytes(pending_.data() + frame.offset, frame.size);
    if (frames_written_ == 0 && container_ == Container::Ogg && !IsOggStreamStart(bytes)) {
      const std::vector<uint8_t> headers = OggHeaderPages(head_);
      if (headers.empty()) partial_ = true;  // the stream's headers were not kept
      file_->Write(headers);
    }
    file_->Write(bytes);
    ++frames_written_;
  }
  const size_t resolved = after ? pending_.size() : scan.resolved;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(resolved));
  pending_at_ += resolved;
  return after;
}

bool SongCopy::Step() {
  if (done_) return true;
  const engine::SongTape& tape = *order_.tape;
  // Read whether it is finished first: bytes read after that are all there will be.
  const bool finished = tape.finished();
  const std::optional<uint64_t> end = tape.SongEnd(order_.mark.offset);
  const uint64_t from = pending_at_ + pending_.size();
  // The song's last frame may reach past its end by a frame at most.
  const uint64_t to = end ? *end + kMaxFrameBytes + 8 : UINT64_MAX;
  const engine::TapeRead read = tape.Read(from, to);
  if (read.from > from) {
    // Dropped from the tape before they were taken: what was pending cannot be whole.
    if (read.from > order_.mark.offset) partial_ = true;
    pending_.clear();
    pending_at_ = read.from;
  }
  for (const engine::TapeSlice& slice : read.slices) pending_.insert(pending_.end(), slice.bytes.get(), slice.bytes.get() + slice.size);
  if (WriteFrames(false)) return done_ = true;
  const bool all_in = (end && pending_at_ + pending_.size() >= to) || (finished && read.end >= tape.end());
  if (all_in) {
    WriteFrames(true);
    done_ = true;
  }
  return done_;
}

std::filesystem::path SongCopy::Finish() {
  if (!done_) {
    cut_short_ = true;
    WriteFrames(true);
    done_ = true;
  }
  if (frames_written_ == 0) {
    file_.reset();
    throw RecordingError("Nothing of \"" + name_ + "\" was received to be saved.");
  }
  return file_->Finish();
}

}  // namespace sonavire::recording
