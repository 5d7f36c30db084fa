#pragma once
// The tape: the compressed bytes of one stream, kept from the start of the song that may
// still be heard, so that a song can be saved from its first byte as it was broadcast.
//
// Positions are the stream's ring positions (Source::MetadataListener): the audio bytes
// that went into the stream before, contiguous across rejoins. Each title (the StreamTitle
// of a metadata block, or of an HLS ID3 tag) marks where its song begins; the song of a
// mark runs to the next mark. The first title of a stream covers the audio from the
// stream's start: its block comes after the first audio, which already belongs to it.
//
// What is kept: from the start of the song before the one heard (Heard says where the
// audio heard comes from; the title shown may lag it by a moment), everything while
// nothing has been heard yet, what a reader that watches the tape has not read yet (see
// Watch: a song being written, when titles are short, lags the song heard), and never
// more than `limits` say (about 15 minutes at the
// stream's byte rate, and 32 MiB); older bytes and marks are dropped. What is heard can
// lag what has been received by several songs when titles are short: the decoder reads
// ahead, and decoded audio waits in the queue. A stream's first bytes are kept aside
// besides (Head), for the Ogg header pages a saved song needs first.
//
// Marks are bounded on their own, by a rule that holds wherever the bytes are kept (in
// memory now; on disk, the index of marks would still be in memory), for a station may
// send a new title of 4 KB with every byte of audio:
// - A title whose block follows the last mark by fewer than kMarkSpacing audio bytes
//   renames that mark instead of adding one (its song keeps its start). Save and record
//   cut where frames begin, so a song that short holds a frame or two at most, never
//   anything to keep on its own; and no station that means its titles sends them so
//   close (ICY blocks come every 8 to 32 KB as a rule, 1 KB at the closest we know of).
//   So the marks held are never more than the bytes held / kMarkSpacing + 1.
// - At most limits.max_marks are held: the oldest goes first, with the audio of its song.
// - Each mark's title bytes, and kMarkOverhead for the mark itself, count against
//   limits.max_bytes together with the audio held: the audio gives way to them.
// Marks() is thereby bounded too, but a reader that polls asks for what it needs
// (MarkFrom, SongEnd, MarksSinceHeard) and does not copy the list.
//
// Bytes are kept in fixed chunks that are never moved or changed once written: a read
// hands out shared references to them, so the writer's thread gets a song without
// copying it and the source's thread never waits for a reader longer than it takes to
// copy a few pointers.
//
// Threads: Append and Mark on the source's thread (one at a time: the stream's sources
// take turns); everything else on any thread. One mutex inside, never held during a call
// out but a TapeBell's Ring (whose own lock is taken last). Nothing throws but
// std::bad_alloc, and Append and Mark swallow even that (the tape then misses bytes,
// which a reader sees as a gap).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/header_field.h"

namespace sonavire::engine {

struct TapeLimits {
  uint64_t max_bytes = 32u * 1024 * 1024;      // audio and marks held, together
  std::chrono::seconds max_duration{15 * 60};  // of audio; applies once the byte rate is known
  size_t head_bytes = 64 * 1024;               // of the stream's start, kept aside
  // Marks held at most: several times the marks of what the decoder reads ahead (the
  // ring's 256 KB and the queue's two seconds) at the closest spacing, about 1300, so
  // that the song heard keeps its mark under the densest titles. The marks' memory is
  // bounded by max_bytes; this bounds the work of a reader that takes many.
  size_t max_marks = 8192;
};

// Marks closer than this many audio bytes are one (see above).
inline constexpr uint64_t kMarkSpacing = 256;
// What a mark costs besides its title's bytes, as counted against TapeLimits::max_bytes.
inline constexpr uint64_t kMarkOverhead = 128;

// A title and where its song begins.
struct TapeMark {
  uint64_t offset = 0;  // the song's first byte (the stream's start for the first title)
  std::string title;    // StreamTitle as received: bytes, maybe not UTF-8
  bool first = false;   // the stream's first title: its song began before the stream did
  std::chrono::steady_clock::time_point arrived{};  // when its block came (the tape's clock)
};

// Bytes the tape holds, in order: each slice is `size` bytes at `bytes`.
struct TapeSlice {
  std::shared_ptr<const uint8_t[]> bytes;
  size_t size = 0;
};

struct TapeRead {
  uint64_t from = 0;  // position of the first byte in slices (later than asked when dropped)
  uint64_t end = 0;   // position after the last byte in slices
  std::vector<TapeSlice> slices;
};

// Wakes a reader that waits on several tapes at once, and on work of its own: each tape
// that watches for it (SongTape::Watch) rings it when it has grown as far as asked, got a
// mark, or was finished. A ring is kept until the next Wait, so none is lost between a
// reader's look at its tapes and its Wait. Any thread; never throws.
class TapeBell {
 public:
  void Ring();
  // Until rung since the last Wait returned: no timeout, for a reader that has nothing to
  // do but what a ring brings.
  void Wait();
  // Whether rung since the last Wait or Take, as Wait would have returned at once; clears it.
  bool Take();

 private:
  std::mutex mutex_;
  std::condition_variable rung_cv_;
  bool rung_ = false;
};

// The byte rate an icy-br header (kbit/s, 1 to 10000, digits only) announces; 0 when
// there is none such.
uint64_t ByteRateOfHeaders(const std::vector<HeaderField>& headers);

class SongTape {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // clock stamps the marks as they come (steady_clock::now when none).
  explicit SongTape(TapeLimits limits = {}, Clock clock = {});
  SongTape(const SongTape&) = delete;
  SongTape& operator=(const SongTape&) = delete;

  // Source's thread. Bytes at stream position `offset`. Bytes at a position the tape
  // holds already replace what it held from there on (a ring restarted over bytes it
  // dropped), marks there included; a gap is kept as a gap.
  void Append(std::span<const uint8_t> bytes, uint64_t offset);
  // Source's thread. A metadata block (ICY text, or HLS's "StreamTitle='...';") at
  // `offset`: a new mark when its StreamTitle differs from the last mark's (or the last
  // mark renamed, when it is closer than kMarkSpacing).
  void Mark(const std::string& metadata_text, uint64_t offset);
  // The audio heard now comes from stream position `position` on (the position of the
  // latest metadata change heard): songs before the one there, but for the one just
  // before it, may go. Any thread.
  void Heard(uint64_t position);
  // The stream's audio is about this many bytes a second (0: unknown); caps the tape at
  // limits.max_duration. Any thread.
  void SetByteRate(uint64_t bytes_per_second);
  // No more bytes will come (the stream was closed). Any thread.
  void Finish();

  // The marks held, oldest first (limits.max_marks at most). The first one's song may have
  // lost its beginning: compare its offset with begin(). The bytes held may begin before
  // the first mark: the end of a song whose mark went.
  std::vector<TapeMark> Marks() const;
  // The first mark at or after `position`, if one is held.
  std::optional<TapeMark> MarkFrom(uint64_t position) const;
  // The marks from the song before the one heard on (all of them while nothing is heard):
  // those the title shown may name.
  std::vector<TapeMark> MarksSinceHeard() const;
  size_t mark_count() const;
  // What the marks held count against limits.max_bytes, and the audio held with them.
  uint64_t mark_bytes() const;
  uint64_t held_bytes() const;
  // The byte rate set (0: unknown).
  uint64_t byte_rate() const;
  // Where the bytes held begin and end.
  uint64_t begin() const;
  uint64_t end() const;
  bool finished() const;
  // Where the song of the mark at `offset` ends: the next mark's offset, if one came.
  std::optional<uint64_t> SongEnd(uint64_t offset) const;
  // The bytes held from `from` on, up to `to` at most, to the first gap.
  TapeRead Read(uint64_t from, uint64_t to = UINT64_MAX) const;
  // The stream's first bytes (at most limits.head_bytes), from the position of its first
  // byte; empty before any came.
  std::vector<uint8_t> Head() const;
  // Waits until the tape holds bytes at or after `position`, it is finished, or
  // `deadline` passes. For readers on threads of their own.
  void WaitFor(uint64_t position, std::chrono::steady_clock::time_point deadline) const;
  // Rings `bell` once the tape holds bytes at or after `position` (UINT64_MAX: never for
  // bytes), and whenever a mark comes or the tape is finished; and keeps the bytes from
  // `keep` on (within the limits) for the reader. Replaces what was asked for the bell
  // before. The tape keeps a weak reference. Unwatch: no more rings or keeping for it.
  void Watch(const std::shared_ptr<TapeBell>& bell, uint64_t position, uint64_t keep = UINT64_MAX) const;
  void Unwatch(const std::shared_ptr<TapeBell>& bell) const;

 private:
  struct Chunk {
    uint64_t offset = 0;
    size_t size = 0;  // bytes written of the chunk's capacity
    std::shared_ptr<uint8_t[]> bytes;
  };

  void AppendLocked(std::span<const uint8_t> bytes, uint64_t offset);
  void CutBackLocked(uint64_t offset);
  void TrimLocked();
  uint64_t CapLocked() const;
  uint64_t EndLocked() const;
  size_t HeardIndexLocked() const;
  void PopMarkLocked();
  void RingLocked(bool always) const;

  struct Watcher {
    std::weak_ptr<TapeBell> bell;
    uint64_t position = 0;       // rung once bytes at or after it are held; UINT64_MAX: rung
    uint64_t keep = UINT64_MAX;  // bytes from here on are the reader's to read
  };

  const TapeLimits limits_;
  const Clock clock_;
  mutable std::mutex mutex_;  // everything below
  mutable std::condition_variable grown_;
  std::deque<Chunk> chunks_;    // in order; a gap starts a new chunk
  std::deque<TapeMark> marks_;  // offsets ascending
  uint64_t mark_bytes_ = 0;     // what marks_ counts against limits_.max_bytes
  uint64_t held_ = 0;           // audio bytes in chunks_
  mutable std::vector<Watcher> watchers_;
  std::vector<uint8_t> head_;
  std::optional<uint64_t> head_offset_;
  uint64_t byte_rate_ = 0;
  std::optional<uint64_t> heard_;  // see Heard
  bool finished_ = false;
};

}  // namespace sonavire::engine
