/*
 * Wraps caller callbacks in FFmpeg I/O contexts that only run forward, and turns FFmpeg error
 * codes into text.
 */
#include "memory_io.h"

#include <new>

namespace sonavire::test {

namespace {

constexpr int kIoBufferBytes = 4096;

IoContextPtr MakeIo(void* opaque, IoReadFunction read, IoWriteFunction write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  AVIOContext* io =
      avio_alloc_context(buffer, kIoBufferBytes, write != nullptr ? 1 : 0, opaque, read, write, nullptr);
  if (io == nullptr) {
    // A failed avio_alloc_context leaves the buffer with the caller, so it is freed here before
    // the throw.
    av_free(buffer);
    throw std::bad_alloc();
  }
  // With no seek callback, FFmpeg must treat the stream as forward-only.
  io->seekable = 0;
  return IoContextPtr(io);
}

}  // namespace

IoContextPtr MakeWritingIo(void* opaque, IoWriteFunction write) { return MakeIo(opaque, nullptr, write); }

IoContextPtr MakeReadingIo(void* opaque, IoReadFunction read) { return MakeIo(opaque, read, nullptr); }

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace sonavire::test
