/*
 * Synthesises a sine, feeds it to an FFmpeg encoder one frame at a time and hands back the encoded
 * bytes, muxed when the codec's traits name a muxer and as bare packets otherwise. Construction
 * opens the encoder first, since the muxer copies its stream parameters. Each produce() then fills
 * a frame, sends it and collects what comes out, which may be nothing while the encoder is still
 * buffering. Muxer output reaches the caller by way of a byte buffer in State that the IO callback
 * fills. finish() drains the encoder and writes the trailer, after which produce() throws.
 */
#include "tone_encoder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include "codec_traits.h"
#include "memory_io.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace sonavire::test {

namespace {

constexpr double kAmplitude = 0.5;                  // about -6 dBFS
constexpr int kFallbackFrameSamples = 1024;         // for encoders that take any frame size
constexpr const char* kOggPageDuration = "100000";  // microseconds: small pages pace smoothly

std::runtime_error EncoderError(const char* encoder, const std::string& what) {
  return std::runtime_error(std::string("tone encoder ") + encoder + ": " + what);
}

// FFmpeg reports failure as a negative number, so zero and positive results pass.
void Check(int result, const char* encoder, const char* step) {
  if (result < 0) throw EncoderError(encoder, std::string(step) + ": " + AvErrorText(result));
}

// The outer loop runs over the preferences, so the order in which the encoder lists its formats
// does not matter: one offering S32 and then S16 gets S16. A null list places no restriction, and
// planar float is assumed.
AVSampleFormat ChooseSampleFormat(const AVCodec& encoder) {
  // Float first (no rounding of the tone), then 16-bit (FLAC stays at CD depth).
  static constexpr AVSampleFormat kPreferred[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_S16P,
                                                  AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32};
  if (encoder.sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  for (AVSampleFormat preferred : kPreferred) {
    for (const AVSampleFormat* offered = encoder.sample_fmts; *offered != AV_SAMPLE_FMT_NONE; ++offered) {
      if (*offered == preferred) return preferred;
    }
  }
  throw EncoderError(encoder.name, "offers no sample format the station can generate");
}

// Returns the wanted rate if the encoder lists it, then 48000, then the first listed. With a list
// of 48000 and 24000, a wanted 44100 becomes 48000. Later code must therefore read the rate from
// the codec context and not from the parameters.
int ChooseSampleRate(const AVCodec& encoder, int wanted) {
  if (encoder.supported_samplerates == nullptr) return wanted;
  for (const int* rate = encoder.supported_samplerates; *rate != 0; ++rate) {
    if (*rate == wanted) return wanted;
  }
  for (const int* rate = encoder.supported_samplerates; *rate != 0; ++rate) {
    if (*rate == 48000) return 48000;
  }
  return encoder.supported_samplerates[0];
}

// Writes `value` (in [-1, 1]) as sample `index` of channel `channel` in the frame's format.
void StoreSample(AVFrame& frame, int channels, int index, int channel, double value) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  uint8_t* plane = frame.extended_data[planar ? channel : 0];
  // Planar formats have one plane per channel; packed ones interleave all channels in plane 0. In
  // packed stereo, sample 3 of channel 1 lands in slot 3 * 2 + 1 = 7; in planar it is slot 3 of
  // plane 1.
  const int slot = planar ? index : index * channels + channel;
  // Mapping to the packed variant lets three cases cover all six formats, as the layout is already
  // settled by plane and slot.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(plane)[slot] = static_cast<float>(value);
      break;
    case AV_SAMPLE_FMT_S16:
      // Scaling by 32767 keeps +1 and -1 both in range. A peak of 0.5 gives 16383.5, which rounds
      // to 16384.
      reinterpret_cast<int16_t*>(plane)[slot] = static_cast<int16_t>(std::lround(value * 32767.0));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<int32_t*>(plane)[slot] = static_cast<int32_t>(std::llround(value * 2147483647.0));
      break;
    default:
      break;  // ChooseSampleFormat offers nothing else
  }
}

}  // namespace

double ToneHzAt(const ToneParameters& parameters, double seconds) {
  if (!parameters.rising) return parameters.tone_hz;
  // A negative time counts as 0; fmod would otherwise return a negative remainder and put the
  // pitch below tone_hz. At each multiple of the period the pitch falls back to tone_hz.
  const double into_period = std::fmod(std::max(seconds, 0.0), kRisingTonePeriodSeconds);
  return parameters.tone_hz + kRisingToneHzPerSecond * into_period;
}

double RisingToneHz(const StationConfig& config, double seconds) {
  return ToneHzAt({.tone_hz = config.tone_hz, .rising = config.rising_tone}, seconds);
}

// Lives on the heap behind a unique_ptr, so its address survives a move of the ToneEncoder. The IO
// callback depends on that, because it holds a raw pointer to this object.
struct ToneEncoder::State {
  ToneParameters parameters;
  const char* encoder_name = "";
  CodecContextPtr codec;
  IoContextPtr io;             // declared before format: format refers to it
  OutputFormatPtr format;      // null when packets are the stream (MP3)
  AVStream* stream = nullptr;  // owned by format
  FramePtr frame;
  PacketPtr packet;
  std::vector<uint8_t> muxed;  // what the muxer wrote since the last produce()
  int frame_samples = 0;
  int64_t samples_fed = 0;
  int64_t encoded_ticks = 0;  // sum of packet durations, in 1/sample_rate
  // Current angle of the sine in radians, kept across frames so that the tone runs on without a
  // seam.
  double phase = 0.0;
  double phase_step = 0.0;
  std::deque<std::pair<int64_t, double>> switches;  // (from sample, hz), in sample order
  std::deque<int64_t> page_breaks;                  // muxed streams: a new page at the packet of this pts
  bool finished = false;

  ~State() {
    // Drain an encoder that is still running, so it does not complain about the queue it
    // holds; what it gives back goes nowhere.
    if (!codec || !packet || finished) return;
    if (avcodec_send_frame(codec.get(), nullptr) < 0) return;
    while (avcodec_receive_packet(codec.get(), packet.get()) >= 0) av_packet_unref(packet.get());
  }

  // Write callback of the muxer's IO context. Returning the full size tells FFmpeg that everything
  // was written.
  static int CollectMuxed(void* opaque, uint8_t* data, int size) {
    auto& bytes = static_cast<State*>(opaque)->muxed;
    bytes.insert(bytes.end(), data, data + size);
    return size;
  }

  void open_encoder() {
    const CodecTraits& traits = TraitsOf(parameters.codec);
    const AVCodec* encoder = nullptr;
    // Names are tried in order and the first encoder this FFmpeg build has is used.
    for (const char* name : traits.encoder_names) {
      encoder = avcodec_find_encoder_by_name(name);
      if (encoder != nullptr) {
        encoder_name = name;
        break;
      }
    }
    if (encoder == nullptr) {
      throw std::runtime_error(std::string("FFmpeg encoder ") + traits.encoder_names.front() +
                               " is not available");
    }
    // The negated comparison also turns away a NaN frequency, which `tone_hz <= 0.0` would let
    // through.
    if (parameters.channels < 1 || parameters.channels > 8 || parameters.sample_rate <= 0 ||
        !(parameters.tone_hz > 0.0)) {
      throw EncoderError(encoder_name, "bad tone settings");
    }
    codec.reset(avcodec_alloc_context3(encoder));
    if (!codec) throw std::bad_alloc();
    codec->sample_fmt = ChooseSampleFormat(*encoder);
    codec->sample_rate = ChooseSampleRate(*encoder, parameters.sample_rate);
    av_channel_layout_default(&codec->ch_layout, parameters.channels);
    if (!traits.lossless) codec->bit_rate = int64_t{parameters.bitrate_kbps} * 1000;
    // One tick is one sample, so pts, packet durations and sample counts can be compared directly.
    codec->time_base = AVRational{1, codec->sample_rate};
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    // Asks for the codec headers in extradata, from where open_muxer() copies them to the stream.
    // It has to be set before the encoder is opened.
    if (traits.muxer != nullptr) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(codec.get(), encoder, nullptr), encoder_name, "open");

    // A frame_size of 0 means the encoder accepts any number of samples per frame.
    frame_samples = codec->frame_size > 0 ? codec->frame_size : kFallbackFrameSamples;
    // Uses the rate the encoder really runs at: 440 Hz at 44100 is about 0.0627 radians per
    // sample, and less at 48000.
    phase_step = 2.0 * std::numbers::pi * parameters.tone_hz / codec->sample_rate;
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet) throw std::bad_alloc();
  }

  void open_muxer() {
    const CodecTraits& traits = TraitsOf(parameters.codec);
    if (traits.muxer == nullptr) return;
    AVFormatContext* raw_format = nullptr;
    Check(avformat_alloc_output_context2(&raw_format, nullptr, traits.muxer, nullptr), traits.muxer, "muxer");
    format.reset(raw_format);
    format->flags |= AVFMT_FLAG_BITEXACT;
    stream = avformat_new_stream(format.get(), nullptr);
    if (stream == nullptr) throw std::bad_alloc();
    Check(avcodec_parameters_from_context(stream->codecpar, codec.get()), traits.muxer, "stream parameters");
    // Only a request: the muxer may choose another time base while writing the header, which is
    // why encode() rescales each packet.
    stream->time_base = codec->time_base;
    io = MakeWritingIo(this, &State::CollectMuxed);
    format->pb = io.get();
    OptionDictionary options;
    if (std::string_view(traits.muxer) == "ogg") {
      options.Set("page_duration", kOggPageDuration);
      options.Set("serial_offset", std::to_string(parameters.serial).c_str());
      for (const auto& [name, value] : parameters.comments) {
        // MULTIKEY keeps repeated field names as separate entries; without it a second value would
        // replace the first.
        Check(av_dict_set(&stream->metadata, name.c_str(), value.c_str(), AV_DICT_MULTIKEY), traits.muxer,
              "comment");
      }
    }
    Check(avformat_write_header(format.get(), options.address()), traits.muxer, "header");
    // Pushes the header out of FFmpeg's IO buffer into `muxed`, where it waits to lead the output
    // of the first encode().
    avio_flush(format->pb);
  }

  void fill_frame() {
    frame->format = codec->sample_fmt;
    frame->sample_rate = codec->sample_rate;
    frame->nb_samples = frame_samples;
    // The sample buffer is allocated on the first call only and reused afterwards.
    if (frame->buf[0] == nullptr) {
      Check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), encoder_name, "layout");
      Check(av_frame_get_buffer(frame.get(), 0), encoder_name, "frame buffer");
    }
    // The encoder may still hold a reference to the last frame's samples; this gives the frame a
    // fresh buffer in that case, so that queued audio is not overwritten.
    Check(av_frame_make_writable(frame.get()), encoder_name, "frame buffer");
    for (int index = 0; index < frame_samples; ++index) {
      // Takes every switch that is due, the last one winning. With 1152 samples fed, a switch at
      // 500 is overdue and applies at index 0; one at 1200 applies at index 48.
      while (!switches.empty() && switches.front().first <= samples_fed + index) {
        phase_step = 2.0 * std::numbers::pi * switches.front().second / codec->sample_rate;
        switches.pop_front();
      }
      // Runs after the switches and overwrites the step they set, so a rising tone ignores them.
      if (parameters.rising) {
        const double seconds = static_cast<double>(samples_fed + index) / codec->sample_rate;
        phase_step = 2.0 * std::numbers::pi * ToneHzAt(parameters, seconds) / codec->sample_rate;
      }
      const double value = kAmplitude * std::sin(phase);
      for (int channel = 0; channel < parameters.channels; ++channel) {
        StoreSample(*frame, parameters.channels, index, channel, value);
      }
      // Adding up steps, instead of computing the angle from the sample number, is what keeps the
      // wave continuous when the frequency changes.
      phase += phase_step;
      // Keeps the angle small, so that precision does not fade over a long stream.
      if (phase >= 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
    }
    frame->pts = samples_fed;
    samples_fed += frame_samples;
  }

  // Sends `input` (nullptr: drain) and passes every packet that comes out on to `out`.
  void encode(const AVFrame* input, std::vector<uint8_t>& out) {
    Check(avcodec_send_frame(codec.get(), input), encoder_name, "encode");
    while (true) {
      const int received = avcodec_receive_packet(codec.get(), packet.get());
      // EAGAIN means the encoder wants more input, EOF that a drain is complete. Neither is an
      // error.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      Check(received, encoder_name, "encode");
      // Counted before the rescale below, while the duration is still in samples.
      encoded_ticks += packet->duration > 0 ? packet->duration : frame_samples;
      if (format) {
        // This comparison also needs the pts in samples, the unit of page_breaks, and so has to
        // come before the rescale.
        if (!page_breaks.empty() && packet->pts >= page_breaks.front()) {
          page_breaks.pop_front();
          if ((format->oformat->flags & AVFMT_ALLOW_FLUSH) != 0) {
            // A null packet makes the muxer write out what it holds. Doing this ahead of the
            // packet closes the current page, so the packet opens the next one.
            Check(av_write_frame(format.get(), nullptr), encoder_name, "flush");
          }
        }
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        Check(av_write_frame(format.get(), packet.get()), encoder_name, "mux");
      } else {
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
      }
    }
    // Bytes can still sit in FFmpeg's IO buffer; without the flush they would turn up only in a
    // later call's output.
    if (format) avio_flush(format->pb);
    out.insert(out.end(), muxed.begin(), muxed.end());
    muxed.clear();
  }

  double encoded_seconds() const { return static_cast<double>(encoded_ticks) / codec->sample_rate; }
};

ToneEncoder::ToneEncoder(const ToneParameters& parameters) : state_(std::make_unique<State>()) {
  state_->parameters = parameters;
  state_->open_encoder();
  state_->open_muxer();
}

ToneEncoder::~ToneEncoder() = default;
ToneEncoder::ToneEncoder(ToneEncoder&&) noexcept = default;
ToneEncoder& ToneEncoder::operator=(ToneEncoder&&) noexcept = default;

double ToneEncoder::produce(std::vector<uint8_t>& out) {
  if (state_->finished) throw std::logic_error("tone encoder used after finish()");
  state_->fill_frame();
  state_->encode(state_->frame.get(), out);
  return state_->encoded_seconds();
}

void ToneEncoder::finish(std::vector<uint8_t>& out) {
  if (state_->finished) return;
  // Set before draining, so that a repeated call returns at once and the destructor does not drain
  // again, even if a step below throws.
  state_->finished = true;
  state_->encode(nullptr, out);
  if (state_->format) {
    Check(av_write_trailer(state_->format.get()), state_->encoder_name, "trailer");
    avio_flush(state_->format->pb);
    out.insert(out.end(), state_->muxed.begin(), state_->muxed.end());
    state_->muxed.clear();
  }
}

void ToneEncoder::switch_tone(double hz, int64_t from_sample) {
  auto& switches = state_->switches;
  // upper_bound puts a switch after those with the same sample, so of two calls for one sample the
  // later call decides the tone.
  const auto later = std::upper_bound(
      switches.begin(), switches.end(), from_sample,
      [](int64_t sample, const std::pair<int64_t, double>& entry) { return sample < entry.first; });
  switches.insert(later, {from_sample, hz});
  auto& breaks = state_->page_breaks;
  breaks.insert(std::upper_bound(breaks.begin(), breaks.end(), from_sample), from_sample);
}

int64_t ToneEncoder::samples_fed() const { return state_->samples_fed; }

int ToneEncoder::frame_samples() const { return state_->frame_samples; }

int64_t ToneEncoder::initial_padding() const { return state_->codec->initial_padding; }

int64_t ToneEncoder::encoded_samples() const { return state_->encoded_ticks; }

double ToneEncoder::fed_seconds() const {
  return static_cast<double>(state_->samples_fed) / state_->codec->sample_rate;
}

int ToneEncoder::sample_rate() const { return state_->codec->sample_rate; }

const char* ToneEncoder::encoder_name() const { return state_->encoder_name; }

}  // namespace sonavire::test
