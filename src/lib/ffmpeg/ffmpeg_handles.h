#pragma once
// Move-only owners of the FFmpeg objects the engine uses. Every FFmpeg object in the
// engine lives in one of these; each frees its object with the matching FFmpeg call.
//
// Threads: an object is used by one thread at a time (FFmpeg's rule). The Make*
// functions throw EngineError(1) when FFmpeg cannot allocate.

#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

#include "error/engine_error.h"
#include "error/failure_detail.h"

namespace sonavire::engine {

namespace ffmpeg_detail {
struct InputFormatDeleter {
  void operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* codec) const noexcept { avcodec_free_context(&codec); }
};
struct IoContextDeleter {
  // FFmpeg may have replaced the buffer it was given, so free the one it holds now.
  void operator()(AVIOContext* io) const noexcept {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct ResamplerDeleter {
  void operator()(SwrContext* resampler) const noexcept { swr_free(&resampler); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct TransformDeleter {
  void operator()(AVTXContext* transform) const noexcept { av_tx_uninit(&transform); }
};
struct AvFreeDeleter {
  void operator()(void* memory) const noexcept { av_free(memory); }
};
}  // namespace ffmpeg_detail

// A demuxer opened by avformat_open_input. Its pb (custom I/O) is owned elsewhere and
// must outlive it.
using InputFormatPtr = std::unique_ptr<AVFormatContext, ffmpeg_detail::InputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, ffmpeg_detail::CodecContextDeleter>;
// A custom I/O context together with its buffer.
using IoContextPtr = std::unique_ptr<AVIOContext, ffmpeg_detail::IoContextDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ffmpeg_detail::ResamplerDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, ffmpeg_detail::PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, ffmpeg_detail::FrameDeleter>;
using TransformPtr = std::unique_ptr<AVTXContext, ffmpeg_detail::TransformDeleter>;
// Memory from av_malloc (aligned as FFmpeg's SIMD code wants it).
template <typename T>
using AvMemoryPtr = std::unique_ptr<T[], ffmpeg_detail::AvFreeDeleter>;

inline PacketPtr MakePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  return packet;
}

inline FramePtr MakeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  return frame;
}

// `count` default-initialised elements of a trivial type, aligned for SIMD.
template <typename T>
AvMemoryPtr<T> MakeAvArray(size_t count) {
  AvMemoryPtr<T> memory(static_cast<T*>(av_malloc_array(count, sizeof(T))));
  if (!memory) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  return memory;
}

// An AVDictionary of options. FFmpeg calls take its address and leave in it the options
// they did not consume; whatever is left is freed with the object.
class OptionDictionary {
 public:
  OptionDictionary() = default;
  ~OptionDictionary() { av_dict_free(&dictionary_); }
  OptionDictionary(OptionDictionary&& other) noexcept
      : dictionary_(std::exchange(other.dictionary_, nullptr)) {}
  OptionDictionary& operator=(OptionDictionary&& other) noexcept {
    if (this != &other) {
      av_dict_free(&dictionary_);
      dictionary_ = std::exchange(other.dictionary_, nullptr);
    }
    return *this;
  }
  OptionDictionary(const OptionDictionary&) = delete;
  OptionDictionary& operator=(const OptionDictionary&) = delete;

  // Throws EngineError(1) when FFmpeg cannot allocate the entry.
  void Set(const char* key, const char* value) {
    if (av_dict_set(&dictionary_, key, value, 0) < 0)
      throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  }
  AVDictionary** address() noexcept { return &dictionary_; }

 private:
  AVDictionary* dictionary_ = nullptr;
};

}  // namespace sonavire::engine
