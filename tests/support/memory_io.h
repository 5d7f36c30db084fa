#pragma once
// Custom FFmpeg I/O contexts over our own callbacks, for muxing into and demuxing from memory.

#include <string>

#include "ffmpeg_handles.h"

namespace sonavire::test {

using IoWriteFunction = int (*)(void* opaque, uint8_t* data, int size);
using IoReadFunction = int (*)(void* opaque, uint8_t* data, int size);

// A non-seekable context that hands every written buffer to `write`. Throws
// std::bad_alloc when FFmpeg cannot allocate it. `opaque` must outlive the context.
IoContextPtr MakeWritingIo(void* opaque, IoWriteFunction write);
// A non-seekable context that pulls bytes from `read`. Same contract.
IoContextPtr MakeReadingIo(void* opaque, IoReadFunction read);

// FFmpeg's text for an error code.
std::string AvErrorText(int code);

}  // namespace sonavire::test
