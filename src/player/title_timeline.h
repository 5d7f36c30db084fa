#pragma once
// Keeps a stream's metadata changes in step with its audio. A change (an ICY block, an
// HLS title) arrives at a ring position: the audio after it starts there. The decoder
// says which bytes became which frames of the PCM queue (DecodedRun), so each change
// gets the queue frame where its audio begins; it is handed out once the device has
// played up to that frame, and not before.
//
// Queue frames are numbered from the stream's first frame on and never go back: frames
// the queue drops (a flush, a queue emptied while the device was lost) keep their
// numbers, so a change whose audio was dropped is handed out with the next audio heard.
// Bytes that never became frames (skipped by the decoder, a container's headers) place
// a change at the next frame decoded after them. Changes come out in the order they
// arrived, each once.
//
// A change whose text is the latest one's (a rejoined connection naming the title it
// left off with, a server that repeats its block) is not a change and is dropped. The
// first change of a stream stands for the audio before it too: a server names the title
// that plays when a listener joins, at its first block.
//
// At most kMaxPending changes wait for their audio; when more come the oldest is handed
// out early, at the next take, and of those handed out early only the latest kMaxPending
// are kept until then (the older ones of a flood are dropped unseen). So a station that
// sends a block every few bytes cannot grow memory: pending() stays below 2 x kMaxPending.
//
// A state machine without locks or I/O: one thread at a time (Stream serialises the
// transfer thread, the decoder thread and the player under a lock of its own). Throws
// only std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace sonavire::engine {

// Decoded audio and where it came from: `frames` frames from queue frame `frame` on,
// decoded from the `bytes` bytes at ring position `position` (bytes 0: not known; the
// run then ends where the next begins).
struct DecodedRun {
  uint64_t position = 0;
  uint64_t bytes = 0;
  uint64_t frame = 0;
  uint64_t frames = 0;
};

class TitleTimeline {
 public:
  static constexpr size_t kMaxPending = 64;

  // A change whose audio starts at ring position `position`. Positions come in order (a
  // smaller one than the last counts as the last's).
  void Arrived(std::string text, uint64_t position);
  // The decoder's next audio, in queue order (runs from one ring position, as an Ogg
  // page's packets are, merge into one).
  void Decoded(const DecodedRun& run);
  // The decoder has ended; the queue ends at frame `end`. Changes not placed yet begin
  // there (they are heard once everything decoded has been).
  void Ended(uint64_t end);

  // The changes whose first frame is before `heard` (every frame before it has been
  // played or dropped), oldest first; each is handed out once.
  std::vector<std::string> TakeHeard(uint64_t heard);
  // The latest of those, without taking any; nullopt when there is none.
  std::optional<std::string> LatestHeard(uint64_t heard) const;
  // Every change that waits, placed or not, as TakeHeard would hand them out once heard:
  // for a stream nobody listens to yet.
  std::vector<std::string> TakeAll();

  // The queue frame where the next waiting change begins; nullopt when none waits or
  // the next is not placed yet.
  std::optional<uint64_t> next_frame() const;
  // Changes waiting, placed or not.
  size_t pending() const { return placed_.size() + unplaced_.size() + early_.size(); }
  // The ring position of the latest change handed out (by TakeHeard or TakeAll): the
  // audio heard now comes from there on. nullopt before any was.
  std::optional<uint64_t> taken_position() const { return taken_position_; }

 private:
  struct Unplaced {
    std::string text;
    uint64_t position;
  };
  struct Placed {
    std::string text;
    uint64_t position;
    uint64_t frame;
  };

  // Places the unplaced changes that stand before `position` within open_run_ (or at
  // `next_frame` when they fall after its bytes).
  void PlaceBefore(uint64_t position, uint64_t next_frame);
  void Place(Unplaced change, uint64_t frame);
  // Hands change out into taken.
  void Take(std::string& text, uint64_t position, std::vector<std::string>& taken);

  std::optional<std::string> latest_text_;  // of the last change kept
  bool any_change_ = false;
  uint64_t last_position_ = 0;
  std::optional<DecodedRun> open_run_;   // the latest run, which may still grow
  std::optional<uint64_t> first_frame_;  // of the first run: where the first change goes
  std::deque<Unplaced> unplaced_;        // positions non-decreasing
  std::deque<Placed> placed_;            // frames non-decreasing
  std::vector<Unplaced> early_;          // handed out at the next take, before placed_
  std::optional<uint64_t> taken_position_;
};

}  // namespace sonavire::engine
