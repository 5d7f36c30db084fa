#pragma once
// The station and its checks use the engine's FFmpeg owners, plus one for the muxer the
// engine has no use for.

#include <memory>

#include "lib/ffmpeg/ffmpeg_handles.h"

namespace sonavire::test {

using engine::CodecContextPtr;
using engine::FramePtr;
using engine::InputFormatPtr;
using engine::IoContextPtr;
using engine::OptionDictionary;
using engine::PacketPtr;
using engine::ResamplerPtr;
using engine::TransformPtr;

// A muxer context made by avformat_alloc_output_context2. Its pb is owned elsewhere.
struct OutputFormatDeleter {
  void operator()(AVFormatContext* format) const noexcept { avformat_free_context(format); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

}  // namespace sonavire::test
