/*
 * Keeps a stream's recent audio in fixed chunks beside a list of title marks, and hands readers
 * shared references to the bytes. The source's calls, Append and Mark, change chunks or marks
 * under one mutex, then trim what the limits and readers no longer justify, then ring the watching
 * bells. Heard and SetByteRate only store a number, which the next trim takes into account.
 * Readers either block in WaitFor or register a TapeBell through Watch, then call Read with a
 * position of their own.
 */
#include "tape/song_tape.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/ascii.h"
#include "net/field_parser.h"

namespace sonavire::engine {
namespace {

// Bytes per chunk: a 15-minute song at 128 kbit/s is about 220 of them.
constexpr size_t kChunkBytes = 64 * 1024;

// A block without a StreamTitle gives an empty string, which Mark handles like a title with that
// text.
std::string StreamTitleOf(const std::string& metadata_text) {
  for (const HeaderField& field : MetadataFields(metadata_text))
    if (AsciiSameText(field.name, "StreamTitle")) return field.value;
  return {};
}

}  // namespace

// The first icy-br header decides: a malformed one gives 0 even if another follows. "128" becomes
// 128 * 1000 / 8 = 16000 bytes a second.
uint64_t ByteRateOfHeaders(const std::vector<HeaderField>& headers) {
  for (const HeaderField& field : headers) {
    if (!AsciiSameText(field.name, "icy-br")) continue;
    const std::string& value = field.value;
    // Five digits are enough for the largest rate accepted, 10000, and keep the sum below from
    // overflowing.
    if (value.empty() || value.size() > 5) return 0;
    uint64_t kbps = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') return 0;
      kbps = kbps * 10 + static_cast<uint64_t>(c - '0');
    }
    return kbps >= 1 && kbps <= 10000 ? kbps * 1000 / 8 : 0;
  }
  return 0;
}

void TapeBell::Ring() {
  {
    // The flag changes under the mutex, so a waiter cannot test it, miss the change and then sleep
    // through the notify.
    std::lock_guard lock(mutex_);
    rung_ = true;
  }
  rung_cv_.notify_all();
}

void TapeBell::Wait() {
  std::unique_lock lock(mutex_);
  rung_cv_.wait(lock, [&] { return rung_; });
  // Clearing the flag consumes every ring so far: several rings before a Wait wake the reader
  // once, so it has to look at all its tapes.
  rung_ = false;
}

bool TapeBell::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(rung_, false);
}

SongTape::SongTape(TapeLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

void SongTape::Append(std::span<const uint8_t> bytes, uint64_t offset) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    try {
      AppendLocked(bytes, offset);
    } catch (const std::bad_alloc&) {
      // What did not fit is missing: the next bytes start after a gap.
    }
    // Runs after a failed allocation too, since part of the bytes may have been added before it.
    TrimLocked();
    RingLocked(false);
  }
  grown_.notify_all();
}

void SongTape::AppendLocked(std::span<const uint8_t> bytes, uint64_t offset) {
  if (!head_offset_) head_offset_ = offset;
  // Rewritten bytes replace the head's as well. With the head starting at 100 and 50 bytes long,
  // an append at 120 cuts it to 20 bytes and continues from there.
  if (offset < *head_offset_ + head_.size())
    head_.resize(offset > *head_offset_ ? offset - *head_offset_ : 0);
  // The head grows only by bytes that join its end; those after a gap are left out, so what it
  // holds is contiguous.
  if (offset == *head_offset_ + head_.size() && head_.size() < limits_.head_bytes) {
    const size_t taken = std::min(bytes.size(), limits_.head_bytes - head_.size());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(taken));
  }

  if (!chunks_.empty() && offset < EndLocked()) CutBackLocked(offset);
  while (!bytes.empty()) {
    // A chunk covers one unbroken range, so bytes after a gap start a new one even when the last
    // has room.
    const bool joins = !chunks_.empty() && chunks_.back().offset + chunks_.back().size == offset;
    if (!joins || chunks_.back().size == kChunkBytes) {
      Chunk chunk;
      chunk.offset = offset;
      chunk.bytes = std::shared_ptr<uint8_t[]>(new uint8_t[kChunkBytes]);
      chunks_.push_back(std::move(chunk));
    }
    Chunk& last = chunks_.back();
    // With 65000 bytes in the last chunk, an append of 1000 puts 536 there, and the loop opens a
    // new chunk for the other 464.
    const size_t taken = std::min(bytes.size(), kChunkBytes - last.size);
    // Past `size`: no reader has been handed these bytes.
    std::memcpy(last.bytes.get() + last.size, bytes.data(), taken);
    last.size += taken;
    held_ += taken;
    offset += taken;
    bytes = bytes.subspan(taken);
  }
}

// Forgets everything from offset on, so that Append can write there again. Chunks wholly past the
// cut go first, then the one across it is shortened, then the marks past it go, except the
// stream's first.
void SongTape::CutBackLocked(uint64_t offset) {
  while (!chunks_.empty() && chunks_.back().offset >= offset) {
    held_ -= chunks_.back().size;
    chunks_.pop_back();
  }
  if (!chunks_.empty() && chunks_.back().offset + chunks_.back().size > offset) {
    // Readers may hold the bytes past the cut: they stay as they are, and what replaces
    // them goes into a chunk of its own.
    Chunk kept = chunks_.back();
    chunks_.pop_back();
    // Only the part cut off leaves the count: a chunk at 1000 with 500 bytes, cut at 1200, keeps
    // 200 and takes 300 from held_.
    held_ -= kept.size - static_cast<size_t>(offset - kept.offset);
    kept.size = static_cast<size_t>(offset - kept.offset);
    auto copy = std::shared_ptr<uint8_t[]>(new uint8_t[kChunkBytes]);
    std::memcpy(copy.get(), kept.bytes.get(), kept.size);
    kept.bytes = std::move(copy);
    chunks_.push_back(std::move(kept));
  }
  while (!marks_.empty() && marks_.back().offset >= offset && !marks_.back().first) {
    mark_bytes_ -= marks_.back().title.size() + kMarkOverhead;
    marks_.pop_back();
  }
  if (heard_ && *heard_ > offset) heard_ = offset;  // what was heard there is replaced
}

uint64_t SongTape::CapLocked() const {
  // The marks' bytes first: the audio gives way to them.
  uint64_t cap = limits_.max_bytes - std::min(limits_.max_bytes, mark_bytes_);
  // At 16000 bytes a second and 900 seconds the cap is 14,400,000 bytes, below the default 32 MiB;
  // at an unknown rate only the byte limit applies.
  if (byte_rate_ > 0)
    cap = std::min<uint64_t>(cap, byte_rate_ * static_cast<uint64_t>(limits_.max_duration.count()));
  return cap;
}

uint64_t SongTape::EndLocked() const {
  return chunks_.empty() ? 0 : chunks_.back().offset + chunks_.back().size;
}

// With marks at 0, 5000 and 9000 and 6000 heard, the result is 1. It is also 0 when there are no
// marks, so a caller must not index marks_ by it unchecked.
size_t SongTape::HeardIndexLocked() const {
  // The last mark at or before the position heard (the first when none is).
  if (!heard_ || marks_.empty()) return 0;
  auto after =
      std::upper_bound(marks_.begin(), marks_.end(), *heard_,
                       [](uint64_t position, const TapeMark& mark) { return position < mark.offset; });
  return after == marks_.begin() ? 0 : static_cast<size_t>(after - marks_.begin()) - 1;
}

void SongTape::PopMarkLocked() {
  // The title's size has to be read before the mark goes, and must match what Mark added, or
  // mark_bytes_ drifts and CapLocked with it.
  mark_bytes_ -= marks_.front().title.size() + kMarkOverhead;
  marks_.pop_front();
}

// Needs the mutex. Works out one position, keep_from, drops the chunks that end at or before it,
// then the marks whose songs went with them.
void SongTape::TrimLocked() {
  uint64_t keep_from = 0;
  // Too many marks: the oldest go, and the audio of their songs.
  if (marks_.size() > limits_.max_marks) {
    while (marks_.size() > std::max<size_t>(limits_.max_marks, 1)) PopMarkLocked();
    // The loop leaves at least one mark even when max_marks is 0, so front() exists.
    keep_from = marks_.front().offset;
  }
  if (chunks_.empty()) return;
  const uint64_t end = EndLocked();
  // The song heard, and the one before it, which the title shown may still name; and what
  // the readers have yet to read.
  const size_t heard = HeardIndexLocked();
  // An index of 0 wants everything kept from position 0, leaving only the limits to trim.
  uint64_t wanted_from = heard >= 1 ? marks_[heard - 1].offset : 0;
  for (const Watcher& watcher : watchers_)
    if (!watcher.bell.expired()) wanted_from = std::min(wanted_from, watcher.keep);
  keep_from = std::max(keep_from, wanted_from);
  const uint64_t cap = CapLocked();
  // The cap overrides heard songs and readers alike. If they want bytes from 3000 on, but the end
  // is 20000 and the cap 12000, keep_from becomes 8000.
  if (end > cap) keep_from = std::max(keep_from, end - cap);
  // Only whole chunks go, so the tape may hold somewhat more than the cap, by less than one chunk.
  while (!chunks_.empty() && chunks_.front().offset + chunks_.front().size <= keep_from) {
    held_ -= chunks_.front().size;
    chunks_.pop_front();
  }
  // Uses the end taken before the chunks were dropped, as EndLocked gives 0 once none are left.
  const uint64_t held_from = chunks_.empty() ? end : chunks_.front().offset;
  // A mark stays while some of its song is held.
  while (marks_.size() >= 2 && marks_[1].offset <= held_from) PopMarkLocked();
}

void SongTape::RingLocked(bool always) const {
  const uint64_t end = EndLocked();
  for (auto watcher = watchers_.begin(); watcher != watchers_.end();) {
    // The strong reference keeps the bell alive through Ring; entries whose bell is gone are
    // erased on the way.
    const std::shared_ptr<TapeBell> bell = watcher->bell.lock();
    if (!bell) {
      watcher = watchers_.erase(watcher);
      continue;
    }
    const bool reached = watcher->position != UINT64_MAX && end > watcher->position;
    // Growth rings once per Watch: the reader must call Watch again to hear of more bytes, while
    // marks and Finish still ring it.
    if (reached) watcher->position = UINT64_MAX;
    if (always || reached) bell->Ring();
    ++watcher;
  }
}

void SongTape::Mark(const std::string& metadata_text, uint64_t offset) {
  try {
    std::string title = StreamTitleOf(metadata_text);
    // The clock is foreign code, so it is called before the mutex is taken.
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (!marks_.empty() && marks_.back().title == title) return;
    // After a mark at 10000, a new title at 10255 renames it and one at 10256 adds a mark.
    if (!marks_.empty() && offset < marks_.back().offset + kMarkSpacing) {
      // Too close to be a song of its own: the last mark takes the new title.
      TapeMark& last = marks_.back();
      mark_bytes_ = mark_bytes_ - last.title.size() + title.size();
      last.title = std::move(title);
      // Back to the title before it: its song goes on.
      if (marks_.size() >= 2 && marks_[marks_.size() - 2].title == last.title) {
        // Titles A, B, then A again within the spacing: B's mark has just become A, so it is
        // removed and the earlier A runs on.
        mark_bytes_ -= last.title.size() + kMarkOverhead;
        marks_.pop_back();
      }
    } else {
      TapeMark mark{offset, std::move(title), false, now};
      if (marks_.empty()) {
        // The stream's first title: the audio before its block is its song too.
        mark.first = true;
        // If audio began at 0 and the first title's block came at 16000, the mark goes to 0.
        if (head_offset_) mark.offset = std::min(*head_offset_, offset);
      }
      // Taken before the title is moved away, and added only after push_back succeeds, so a failed
      // allocation leaves the count right.
      const uint64_t cost = mark.title.size() + kMarkOverhead;
      marks_.push_back(std::move(mark));
      mark_bytes_ += cost;
    }
    TrimLocked();
    RingLocked(true);
  } catch (const std::bad_alloc&) {
    // The title is missed; its audio stays with the song before.
  }
}

void SongTape::Heard(uint64_t position) {
  std::lock_guard lock(mutex_);
  // Never moves back here, so a late report of an older position is harmless; only CutBackLocked
  // lowers it.
  heard_ = std::max(heard_.value_or(0), position);
}

void SongTape::SetByteRate(uint64_t bytes_per_second) {
  std::lock_guard lock(mutex_);
  byte_rate_ = bytes_per_second;
}

// What is held stays readable; later Append and Mark calls are ignored.
void SongTape::Finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    RingLocked(true);
  }
  grown_.notify_all();
}

std::vector<TapeMark> SongTape::Marks() const {
  std::lock_guard lock(mutex_);
  return {marks_.begin(), marks_.end()};
}

std::optional<TapeMark> SongTape::MarkFrom(uint64_t position) const {
  std::lock_guard lock(mutex_);
  // A mark exactly at position counts here, whereas SongEnd looks strictly past its offset: with
  // marks at 5000 and 9000, MarkFrom(5000) gives the first and SongEnd(5000) gives 9000.
  auto mark = std::lower_bound(marks_.begin(), marks_.end(), position,
                               [](const TapeMark& m, uint64_t p) { return m.offset < p; });
  if (mark == marks_.end()) return std::nullopt;
  return *mark;
}

std::vector<TapeMark> SongTape::MarksSinceHeard() const {
  std::lock_guard lock(mutex_);
  const size_t heard = HeardIndexLocked();
  // The same starting song as in TrimLocked, which keeps that song's audio as far as the limits
  // allow.
  const size_t from = heard >= 1 ? heard - 1 : 0;
  return {marks_.begin() + static_cast<ptrdiff_t>(from), marks_.end()};
}

size_t SongTape::mark_count() const {
  std::lock_guard lock(mutex_);
  return marks_.size();
}

uint64_t SongTape::mark_bytes() const {
  std::lock_guard lock(mutex_);
  return mark_bytes_;
}

uint64_t SongTape::held_bytes() const {
  std::lock_guard lock(mutex_);
  // Leaves out the copy in head_, which does not count against max_bytes either.
  return held_;
}

uint64_t SongTape::byte_rate() const {
  std::lock_guard lock(mutex_);
  return byte_rate_;
}

uint64_t SongTape::begin() const {
  std::lock_guard lock(mutex_);
  return chunks_.empty() ? 0 : chunks_.front().offset;
}

uint64_t SongTape::end() const {
  std::lock_guard lock(mutex_);
  return EndLocked();
}

bool SongTape::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::optional<uint64_t> SongTape::SongEnd(uint64_t offset) const {
  std::lock_guard lock(mutex_);
  auto next =
      std::upper_bound(marks_.begin(), marks_.end(), offset,
                       [](uint64_t position, const TapeMark& mark) { return position < mark.offset; });
  if (next == marks_.end()) return std::nullopt;
  return next->offset;
}

TapeRead SongTape::Read(uint64_t from, uint64_t to) const {
  TapeRead read;
  std::lock_guard lock(mutex_);
  auto chunk =
      std::find_if(chunks_.begin(), chunks_.end(), [&](const Chunk& c) { return c.offset + c.size > from; });
  if (chunk == chunks_.end()) {
    // Nothing at or after from: an empty range with no slices. A reader ahead of the tape gets its
    // own position back.
    read.from = read.end = std::max(from, EndLocked());
    return read;
  }
  read.from = std::max(from, chunk->offset);
  read.end = read.from;
  // A chunk that begins past read.end lies behind a gap, so the read stops there; the next Read
  // from that end skips over it.
  for (; chunk != chunks_.end() && chunk->offset <= read.end && read.end < to; ++chunk) {
    // Nonzero only in the first chunk. Read(60000, 70000) over chunks meeting at 65536 takes 5536
    // bytes after a skip of 60000, then 4464 from the next chunk's start.
    const size_t skip = static_cast<size_t>(read.end - chunk->offset);
    const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk->size - skip, to - read.end));
    // The slice points into the chunk but shares ownership of all of it, so its bytes outlive a
    // trim or a cut while a reader holds them.
    read.slices.push_back(
        TapeSlice{std::shared_ptr<const uint8_t[]>(chunk->bytes, chunk->bytes.get() + skip), size});
    read.end += size;
  }
  return read;
}

std::vector<uint8_t> SongTape::Head() const {
  std::lock_guard lock(mutex_);
  return head_;
}

void SongTape::WaitFor(uint64_t position, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  // Returns nothing about why it woke; the reader learns that from Read and finished().
  grown_.wait_until(lock, deadline, [&] { return finished_ || EndLocked() > position; });
}

void SongTape::Watch(const std::shared_ptr<TapeBell>& bell, uint64_t position, uint64_t keep) const {
  if (!bell) return;
  std::lock_guard lock(mutex_);
  auto watcher = std::find_if(watchers_.begin(), watchers_.end(),
                              [&](const Watcher& w) { return w.bell.lock() == bell; });
  if (watcher == watchers_.end()) watcher = watchers_.insert(watchers_.end(), Watcher{bell, position, keep});
  watcher->position = position;
  watcher->keep = keep;
  // Tested under the mutex Append takes, so bytes cannot arrive unnoticed between this look and
  // the registration.
  if (EndLocked() > position) {
    // Held already: the reader has more to take now.
    watcher->position = UINT64_MAX;
    bell->Ring();
  }
}

void SongTape::Unwatch(const std::shared_ptr<TapeBell>& bell) const {
  std::lock_guard lock(mutex_);
  std::erase_if(watchers_, [&](const Watcher& w) {
    const std::shared_ptr<TapeBell> watching = w.bell.lock();
    // Entries of bells already destroyed are cleared along with the one asked for.
    return !watching || watching == bell;
  });
}

}  // namespace sonavire::engine
