#pragma once
// Feeds FFmpeg's demuxers from the compressed-audio ByteRing through a custom, read-only,
// non-seekable AVIOContext. While recording it keeps a copy of every byte it hands out,
// so that a second attempt at opening the stream (probing after a misleading
// Content-Type) starts again from the stream's first byte.
//
// Threads: the decoder thread only. Reads block on the ring; the end of the ring (or
// its abort) reads as end of file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/ffmpeg/ffmpeg_handles.h"
#include "tape/byte_ring.h"

namespace sonavire::engine {

class RingInput {
 public:
  // record_limit: the most bytes kept for a second attempt.
  RingInput(ByteRing& ring, size_t record_limit);
  RingInput(const RingInput&) = delete;
  RingInput& operator=(const RingInput&) = delete;

  // A new I/O context reading from the first recorded byte (from wherever the ring is,
  // when nothing is recorded). The context refers to this object, which must outlive it.
  // Throws EngineError(1).
  IoContextPtr NewContext();
  // Whether a new context would see the stream from its first byte.
  bool CanReplay() const { return !overflowed_; }
  // Records no more; the copy goes once the current context has read past it.
  void StopRecording();
  // Reads that would take the count of bytes taken from the ring past `limit` read as
  // end of file (a bound on the search for the first audio). No limit at first.
  void set_read_limit(uint64_t limit) { read_limit_ = limit; }
  // Bytes taken from the ring so far.
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  static int Read(void* self, uint8_t* buffer, int size);
  int ReadSome(uint8_t* buffer, size_t size);
  void DropReplayedCopy();

  ByteRing& ring_;
  const size_t record_limit_;
  std::vector<uint8_t> recorded_;
  size_t replay_next_ = 0;  // next recorded byte to hand out
  bool recording_ = true;
  bool overflowed_ = false;
  uint64_t bytes_read_ = 0;
  uint64_t read_limit_ = UINT64_MAX;
};

}  // namespace sonavire::engine
