/*
 * Encodes a periodic sine into a fixed number of packet segments and serves them by index,
 * wrapping round at the end. The constructor opens the encoder and settles the numbers that make
 * the loop close: whole frames per segment, whole cycles per loop and the pts of the first packet
 * to keep. segment() encodes on demand under the mutex, always in loop order, and later requests
 * for the same segment reuse the result. Once the last segment is complete the encoder is
 * released, as it is not needed again.
 */
#include "tone_loop.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "codec_traits.h"
#include "memory_io.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace sonavire::test {

namespace {

constexpr double kAmplitude = 0.5;  // about -6 dBFS, as the ICY station's tone
constexpr int kWarmUpFrames = 4;    // fed before the loop's first sample

std::runtime_error LoopError(const char* encoder, const std::string& what) {
  return std::runtime_error(std::string("tone loop ") + encoder + ": " + what);
}

void Check(int result, const char* encoder, const char* step) {
  if (result < 0) throw LoopError(encoder, std::string(step) + ": " + AvErrorText(result));
}

// The % operator keeps the sign of the value: -1 % 1024 is -1, while this returns 1023. The
// modulus must be positive.
int64_t PositiveModulo(int64_t value, int64_t modulus) {
  const int64_t remainder = value % modulus;
  return remainder < 0 ? remainder + modulus : remainder;
}

}  // namespace

struct ToneLoop::Encoder {
  const char* name = "";
  CodecContextPtr codec;
  FramePtr frame;
  PacketPtr packet;
  int64_t next_sample = 0;  // loop sample of the next frame's first sample

  ~Encoder() {
    // Drain, so the encoder does not complain about frames it still holds.
    if (!codec || !packet) return;
    if (avcodec_send_frame(codec.get(), nullptr) < 0) return;
    while (avcodec_receive_packet(codec.get(), packet.get()) >= 0) av_packet_unref(packet.get());
  }
};

ToneLoop::ToneLoop(const ToneLoopParameters& parameters) : parameters_(parameters) {
  if (parameters.codec != Codec::AacAdts && parameters.codec != Codec::Mp3) {
    throw std::invalid_argument("tone loop: only AAC and MP3 are looped");
  }
  if (parameters.loop_segments < 1 || !(parameters.segment_seconds > 0.0) ||
      parameters.segment_seconds > 60.0 || !(parameters.tone_hz > 0.0) || parameters.channels < 1 ||
      parameters.channels > 2 || parameters.sample_rate <= 0 || parameters.bitrate_kbps <= 0) {
    throw std::invalid_argument("tone loop: settings out of range");
  }

  auto encoder = std::make_unique<Encoder>();
  const AVCodec* codec = nullptr;
  for (const char* name : TraitsOf(parameters.codec).encoder_names) {
    codec = avcodec_find_encoder_by_name(name);
    if (codec != nullptr) {
      encoder->name = name;
      break;
    }
  }
  if (codec == nullptr) {
    throw std::runtime_error(std::string("FFmpeg encoder ") +
                             TraitsOf(parameters.codec).encoder_names.front() + " is not available");
  }
  encoder->codec.reset(avcodec_alloc_context3(codec));
  if (!encoder->codec) throw std::bad_alloc();
  AVCodecContext& context = *encoder->codec;
  context.sample_fmt = AV_SAMPLE_FMT_FLTP;  // both encoders take planar float
  context.sample_rate = parameters.sample_rate;
  av_channel_layout_default(&context.ch_layout, parameters.channels);
  context.bit_rate = int64_t{parameters.bitrate_kbps} * 1000;
  context.time_base = AVRational{1, parameters.sample_rate};
  context.flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
  OptionDictionary options;
  // Has to be in the options when the encoder opens.
  if (parameters.codec == Codec::Mp3) options.Set("reservoir", "0");
  Check(avcodec_open2(&context, codec, options.address()), encoder->name, "open");
  // Everything below divides by the frame size or counts in whole frames.
  if (context.frame_size <= 0) throw LoopError(encoder->name, "no fixed frame size");
  if (context.extradata_size > 0) {
    extradata_.assign(context.extradata, context.extradata + context.extradata_size);
  }
  encoder->frame.reset(av_frame_alloc());
  encoder->packet.reset(av_packet_alloc());
  if (!encoder->frame || !encoder->packet) throw std::bad_alloc();

  sample_rate_ = context.sample_rate;
  frame_samples_ = context.frame_size;
  // 2 s at 44100 Hz with frames of 1024 is 86.13 frames, so 86, and the segment really lasts about
  // 1.997 s. Very short segments still get one frame.
  segment_frames_ =
      std::max(1, static_cast<int>(std::lround(parameters.segment_seconds * sample_rate_ / frame_samples_)));
  loop_samples_ = segment_samples() * parameters.loop_segments;

  const double loop_seconds = static_cast<double>(loop_samples_) / sample_rate_;
  if (parameters.rising) {
    // Cycles that the rise adds over the loop, the integral of its slope. The start frequency is
    // then chosen so that these and the steady part add up to a whole number.
    const double rise = kRisingToneHzPerSecond * loop_seconds * loop_seconds / 2.0;
    const double cycles = std::round(parameters.tone_hz * loop_seconds + rise);
    base_hz_ = (cycles - rise) / loop_seconds;
  } else {
    // With 8 segments of 88064 samples the loop lasts 15.975 s; 440 Hz would make 7029.1 cycles,
    // so 7029 are used and the tone is about 439.991 Hz. At least one cycle keeps the tone from
    // becoming silence.
    steady_cycles_ = std::max<int64_t>(1, std::llround(parameters.tone_hz * loop_seconds));
    base_hz_ = static_cast<double>(steady_cycles_) / loop_seconds;
  }
  // Four frames of 1024 start at sample -4096, which signal() wraps to the loop's tail.
  encoder->next_sample = -int64_t{kWarmUpFrames} * frame_samples_;
  // Packets come out initial_padding samples before the frames that made them: the loop
  // starts at the first packet at or after the signal's sample 0.
  packet_offset_ = PositiveModulo(-int64_t{context.initial_padding}, frame_samples_);
  encoder_ = std::move(encoder);
}

ToneLoop::~ToneLoop() = default;

double ToneLoop::segment_seconds() const { return static_cast<double>(segment_samples()) / sample_rate_; }

double ToneLoop::signal(int64_t sample) const {
  const int64_t within = PositiveModulo(sample, loop_samples_);
  double turns = 0.0;
  if (!parameters_.rising) {
    // The whole turns are removed in integers, before any rounding, so the phase is as exact at
    // the end of the loop as at its start. The product needs 64 bits: 7029 cycles times 704511 is
    // almost 5 billion.
    turns =
        static_cast<double>((steady_cycles_ * within) % loop_samples_) / static_cast<double>(loop_samples_);
  } else {
    const double seconds = static_cast<double>(within) / sample_rate_;
    const double cycles = base_hz_ * seconds + kRisingToneHzPerSecond / 2.0 * seconds * seconds;
    turns = cycles - std::floor(cycles);
  }
  return kAmplitude * std::sin(2.0 * std::numbers::pi * turns);
}

double ToneLoop::tone_hz_at(double seconds) const {
  if (!parameters_.rising) return base_hz_;
  // Stream time starts at the first kept packet, which is packet_offset_ samples into the signal.
  const double offset = static_cast<double>(packet_offset_) / sample_rate_;
  const double loop = static_cast<double>(loop_samples_) / sample_rate_;
  double within = std::fmod(seconds + offset, loop);
  if (within < 0) within += loop;
  return base_hz_ + kRisingToneHzPerSecond * within;
}

const LoopSegment& ToneLoop::segment(int64_t index) {
  if (index < 0) throw std::invalid_argument("tone loop: negative segment index");
  // With 8 segments, index 19 is served from segment 3.
  const auto loop_index = static_cast<int>(index % parameters_.loop_segments);
  std::lock_guard lock(mutex_);
  // Segments are appended to a deque, which leaves references to earlier ones valid, so the result
  // may be used after the lock is gone.
  if (static_cast<int>(segments_.size()) <= loop_index) encode_through(loop_index);
  return segments_[static_cast<size_t>(loop_index)];
}

void ToneLoop::encode_through(int loop_index) {
  Encoder& encoder = *encoder_;
  AVCodecContext& codec = *encoder.codec;
  AVFrame& frame = *encoder.frame;
  while (static_cast<int>(segments_.size()) <= loop_index) {
    frame.format = codec.sample_fmt;
    frame.sample_rate = codec.sample_rate;
    frame.nb_samples = frame_samples_;
    if (frame.buf[0] == nullptr) {
      Check(av_channel_layout_copy(&frame.ch_layout, &codec.ch_layout), encoder.name, "layout");
      Check(av_frame_get_buffer(&frame, 0), encoder.name, "frame buffer");
    }
    // The encoder may still refer to the previous frame's buffer, which must not change under it.
    Check(av_frame_make_writable(&frame), encoder.name, "frame buffer");
    for (int index = 0; index < frame_samples_; ++index) {
      const auto value = static_cast<float>(signal(encoder.next_sample + index));
      for (int channel = 0; channel < parameters_.channels; ++channel) {
        reinterpret_cast<float*>(frame.extended_data[channel])[index] = value;
      }
    }
    frame.pts = encoder.next_sample;
    encoder.next_sample += frame_samples_;
    Check(avcodec_send_frame(&codec, &frame), encoder.name, "encode");

    while (true) {
      AVPacket& packet = *encoder.packet;
      const int received = avcodec_receive_packet(&codec, &packet);
      // EOF needs no case here, since this loop never drains the encoder.
      if (received == AVERROR(EAGAIN)) break;
      Check(received, encoder.name, "encode");
      const int64_t pts = packet.pts;
      // Segment boundaries count packets, so each packet must start a whole number of frames from
      // the loop's first one.
      if (PositiveModulo(pts - packet_offset_, frame_samples_) != 0) {
        av_packet_unref(&packet);
        throw LoopError(encoder.name, "packets off the frame grid");
      }
      // Drops the warm-up packets, and any that arrive once the last segment is full.
      if (pts >= packet_offset_ && static_cast<int>(segments_.size()) < parameters_.loop_segments) {
        pending_.packets.emplace_back(packet.data, packet.data + packet.size);
        pending_.bytes += static_cast<size_t>(packet.size);
        if (static_cast<int>(pending_.packets.size()) == segment_frames_) {
          segments_.push_back(std::move(pending_));
          pending_ = {};
        }
      }
      av_packet_unref(&packet);
    }
  }
  // Later calls find every segment present and do not come back here, so the encoder is not
  // missed. Its destructor drains it.
  if (static_cast<int>(segments_.size()) == parameters_.loop_segments) encoder_.reset();
}

}  // namespace sonavire::test
