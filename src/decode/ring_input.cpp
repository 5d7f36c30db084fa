/*
 * ReadSome first hands out what is left of recorded_ from replay_next_ on, and only then takes
 * fresh bytes from the ring, adding them to the copy while recording lasts. NewContext sets
 * replay_next_ back to 0, which is how a second demuxer sees the same bytes again.
 */
#include "decode/ring_input.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "error/failure_detail.h"

namespace sonavire::engine {
namespace {

constexpr int kIoBufferBytes = 8192;

}  // namespace

RingInput::RingInput(ByteRing& ring, size_t record_limit) : ring_(ring), record_limit_(record_limit) {}

IoContextPtr RingInput::NewContext() {
  AvMemoryPtr<unsigned char> buffer = MakeAvArray<unsigned char>(kIoBufferBytes);
  IoContextPtr io(
      avio_alloc_context(buffer.get(), kIoBufferBytes, 0, this, &RingInput::Read, nullptr, nullptr));
  if (!io) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  buffer.release();  // the context owns it now
  io->seekable = 0;
  replay_next_ = 0;
  return io;
}

void RingInput::StopRecording() {
  recording_ = false;
  // Set even when the caller stops the recording, since the copy will lack whatever is read from
  // now on and CanReplay must say no.
  overflowed_ = true;
  DropReplayedCopy();
}

void RingInput::DropReplayedCopy() {
  // Bytes of the copy not handed out yet are still to come, from the copy.
  if (recording_ || replay_next_ < recorded_.size()) return;
  recorded_ = {};
  replay_next_ = 0;
}

int RingInput::Read(void* self, uint8_t* buffer, int size) {
  if (size <= 0) return 0;
  try {
    return static_cast<RingInput*>(self)->ReadSome(buffer, static_cast<size_t>(size));
  } catch (...) {  // nothing may unwind through FFmpeg
    return AVERROR(ENOMEM);
  }
}

int RingInput::ReadSome(uint8_t* buffer, size_t size) {
  if (replay_next_ < recorded_.size()) {
    const size_t count = std::min(size, recorded_.size() - replay_next_);
    std::memcpy(buffer, recorded_.data() + replay_next_, count);
    replay_next_ += count;
    DropReplayedCopy();
    return static_cast<int>(count);
  }
  if (bytes_read_ >= read_limit_) return AVERROR_EOF;
  // Only bytes from the ring count, not replayed ones. With a limit of 1000 and 900 taken, a
  // request for 8192 is cut to 100, and the next one reads as end of file.
  size = static_cast<size_t>(std::min<uint64_t>(size, read_limit_ - bytes_read_));
  const size_t count = ring_.Read(std::span<uint8_t>(buffer, size));
  if (count == 0) return AVERROR_EOF;
  bytes_read_ += count;
  if (recording_) {
    // A block that does not fit is still handed out, just not kept: with a limit of 100 and 80
    // recorded, 30 more end the recording.
    if (recorded_.size() + count > record_limit_) {
      StopRecording();
    } else {
      recorded_.insert(recorded_.end(), buffer, buffer + count);
      // Keeps the replay position at the end of the copy, or the current context would get these
      // bytes twice.
      replay_next_ = recorded_.size();
    }
  }
  return static_cast<int>(count);
}

}  // namespace sonavire::engine
