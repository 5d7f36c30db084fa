/*
 * Decodes a complete encoded file held in memory to interleaved float samples with FFmpeg. The
 * demuxer pulls bytes through MemoryReader, the packets of one audio stream go to the decoder, and
 * each frame it returns is converted and appended to the result. Failures while setting up throw;
 * packets or frames that fail to decode are counted and decoding goes on. A Decoding serves one
 * run, because run moves the result out. The encoded bytes are not copied, so they must outlive
 * it.
 */
#include "audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ffmpeg_handles.h"
#include "memory_io.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace sonavire::test {

namespace {

struct MemoryReader {
  std::span<const uint8_t> bytes;
  size_t position = 0;

  // FFmpeg's read callback: it may return fewer bytes than asked, but the end must be AVERROR_EOF,
  // not 0. For 10,000 bytes read 4096 at a time it returns 4096, 4096, 1808, then the end.
  static int Read(void* opaque, uint8_t* data, int size) {
    auto& reader = *static_cast<MemoryReader*>(opaque);
    const size_t count = std::min(static_cast<size_t>(size), reader.bytes.size() - reader.position);
    if (count == 0) return AVERROR_EOF;
    std::memcpy(data, reader.bytes.data() + reader.position, count);
    reader.position += count;
    return static_cast<int>(count);
  }
};

std::runtime_error DecodeError(const std::string& step, int code) {
  return std::runtime_error("decode: " + step + ": " + AvErrorText(code));
}

class Decoding {
 public:
  explicit Decoding(std::span<const uint8_t> encoded) : reader_{encoded} {
    io_ = MakeReadingIo(&reader_, &MemoryReader::Read);
    AVFormatContext* raw_format = avformat_alloc_context();
    if (raw_format == nullptr) throw std::bad_alloc();
    // The context needs its reader before it is opened: no file name is given, so the format is
    // probed from these bytes.
    raw_format->pb = io_.get();
    // avformat_open_input frees the context itself when it fails.
    if (const int opened = avformat_open_input(&raw_format, nullptr, nullptr, nullptr); opened < 0) {
      throw DecodeError("open", opened);
    }
    // Ownership is taken only after a successful open; taken earlier, a failed open would free the
    // context twice.
    format_.reset(raw_format);
    if (const int found = avformat_find_stream_info(format_.get(), nullptr); found < 0) {
      throw DecodeError("stream info", found);
    }
    const AVCodec* decoder = nullptr;
    stream_index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_index_ < 0 || decoder == nullptr) throw DecodeError("audio stream", stream_index_);
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) throw std::bad_alloc();
    avcodec_parameters_to_context(codec_.get(), format_->streams[stream_index_]->codecpar);
    if (const int opened = avcodec_open2(codec_.get(), decoder, nullptr); opened < 0) {
      throw DecodeError("decoder", opened);
    }
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) throw std::bad_alloc();
    result_.format_name = format_->iformat->name;
  }

  DecodedAudio run() {
    while (av_read_frame(format_.get(), packet_.get()) >= 0) {
      if (packet_->stream_index == stream_index_) decode(packet_.get());
      // Packets of other streams are released as well, since the one packet is reused for each
      // read.
      av_packet_unref(packet_.get());
    }
    // A null packet marks the end of input and makes the decoder hand over the frames it still
    // holds.
    decode(nullptr);
    return std::move(result_);
  }

 private:
  void decode(const AVPacket* packet) {
    if (avcodec_send_packet(codec_.get(), packet) < 0) {
      ++result_.decode_errors;
      return;
    }
    while (true) {
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      // Neither is an error: EAGAIN means the decoder wants another packet, and EOF that it is
      // drained after the null one.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      if (received < 0) {
        ++result_.decode_errors;
        return;
      }
      append(*frame_);
    }
  }

  void append(const AVFrame& frame) {
    // Must come before the resize below, because the channel count is 0 until the first frame sets
    // it.
    if (!resampler_) open_resampler(frame);
    const size_t old_size = result_.samples.size();
    // Makes room for the whole frame, then trims to what was converted: 1024 samples in stereo
    // take 2048 floats. A negative result counts as 0, which restores the old size.
    result_.samples.resize(old_size +
                           static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(result_.channels));
    auto* out = reinterpret_cast<uint8_t*>(result_.samples.data() + old_size);
    const int converted = swr_convert(resampler_.get(), &out, frame.nb_samples,
                                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    result_.samples.resize(old_size + static_cast<size_t>(std::max(converted, 0)) *
                                          static_cast<size_t>(result_.channels));
  }

  void open_resampler(const AVFrame& frame) {
    result_.channels = frame.ch_layout.nb_channels;
    result_.sample_rate = frame.sample_rate;
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, result_.channels);
    AVChannelLayout in_layout{};
    av_channel_layout_copy(&in_layout, &frame.ch_layout);
    SwrContext* raw_resampler = nullptr;
    // Input and output rates are the same, so only the sample format and the channel layout can
    // change, not the number of samples.
    const int made =
        swr_alloc_set_opts2(&raw_resampler, &out_layout, AV_SAMPLE_FMT_FLT, frame.sample_rate, &in_layout,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    // The converter keeps its own copies of the layouts, so both are released here, ahead of the
    // throws below.
    av_channel_layout_uninit(&out_layout);
    av_channel_layout_uninit(&in_layout);
    resampler_.reset(raw_resampler);
    if (made < 0) throw DecodeError("converter", made);
    if (const int opened = swr_init(resampler_.get()); opened < 0) {
      throw DecodeError("converter", opened);
    }
  }

  // Declared first so that it is destroyed last: io_ holds its address. For the same reason a
  // Decoding must not be moved or copied.
  MemoryReader reader_;
  IoContextPtr io_;  // before format_: the demuxer reads through it
  InputFormatPtr format_;
  CodecContextPtr codec_;
  FramePtr frame_;
  PacketPtr packet_;
  ResamplerPtr resampler_;
  int stream_index_ = -1;
  DecodedAudio result_;
};

}  // namespace

DecodedAudio DecodeAudio(std::span<const uint8_t> encoded) { return Decoding(encoded).run(); }

DecodedAudio DecodeAudio(std::string_view encoded) {
  return DecodeAudio(std::span(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()));
}

}  // namespace sonavire::test
