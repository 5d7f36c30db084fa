#pragma once
// Owning, move-only handles for the FFmpeg objects the station and its checks use.
// Each is a std::unique_ptr with a deleter that calls the matching FFmpeg free function.

#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

namespace sonavire::test {

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// A custom I/O context together with its buffer (which FFmpeg may have reallocated).
struct IoContextDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;

// A muxer context made by avformat_alloc_output_context2. Its pb is owned elsewhere.
struct OutputFormatDeleter {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

// A demuxer context opened by avformat_open_input. Its pb is owned elsewhere.
struct InputFormatDeleter {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

struct ResamplerDeleter {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;

struct TransformDeleter {
  void operator()(AVTXContext* transform) const { av_tx_uninit(&transform); }
};
using TransformPtr = std::unique_ptr<AVTXContext, TransformDeleter>;

// An AVDictionary of options. FFmpeg calls take its address and may replace it with the
// options they did not consume; whatever is left is freed with the object.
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

  void set(const char* key, const char* value) { av_dict_set(&dictionary_, key, value, 0); }
  AVDictionary** address() { return &dictionary_; }

 private:
  AVDictionary* dictionary_ = nullptr;
};

}  // namespace sonavire::test
