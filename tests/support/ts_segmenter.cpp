/*
 * Feeds AAC packets and ID3 tags to one long-lived FFmpeg muxer and cuts its output into segments.
 * The constructor sets up both streams and writes the header; after that each Mux call turns
 * sample positions into 90 kHz timestamps, writes tags and audio in time order, and flushes. The
 * muxer's bytes arrive through a callback in a string in State, which Mux hands over and empties.
 * Because the muxer lives on between calls, segments have to be muxed in playing order.
 */
#include "ts_segmenter.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "ffmpeg_handles.h"
#include "memory_io.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace sonavire::test {

namespace {

constexpr AVRational k90kHz{1, 90000};

void Check(int result, const char* step) {
  if (result < 0) throw std::runtime_error(std::string("TS segmenter: ") + step + ": " + AvErrorText(result));
}

}  // namespace

struct TsSegmenter::State {
  std::string written;  // what the muxer wrote since the last Mux
  IoContextPtr io;      // before format: format refers to it
  OutputFormatPtr format;
  AVStream* audio = nullptr;  // owned by format
  AVStream* tags = nullptr;
  PacketPtr packet;
  int sample_rate = 0;
  // In 90 kHz ticks; pts_of adds it to every timestamp, for audio and tags alike.
  int64_t timestamp_base = 0;
  bool first = true;

  // The opaque pointer is the State given to MakeWritingIo. Returning the full size tells FFmpeg
  // that everything was taken.
  static int Collect(void* opaque, uint8_t* data, int size) {
    static_cast<State*>(opaque)->written.append(reinterpret_cast<const char*>(data),
                                                static_cast<size_t>(size));
    return size;
  }

  // Copies the data into a packet of its own, so the caller's bytes need to last only for the
  // call.
  void write(int stream_index, const uint8_t* data, size_t size, int64_t pts_90khz, int64_t duration_90khz) {
    Check(av_new_packet(packet.get(), static_cast<int>(size)), "packet");
    std::memcpy(packet->data, data, size);
    packet->stream_index = stream_index;
    AVStream* stream = format->streams[stream_index];
    // The muxer may replace a stream's time base when the header is written, so the stream's
    // present one is used instead of assuming 90 kHz.
    packet->pts = av_rescale_q(pts_90khz, k90kHz, stream->time_base);
    packet->dts = packet->pts;
    packet->duration = av_rescale_q(duration_90khz, k90kHz, stream->time_base);
    const int written_packet = av_write_frame(format.get(), packet.get());
    // Released before the result is checked, so the payload is freed and the packet can be used
    // again even when muxing failed.
    av_packet_unref(packet.get());
    Check(written_packet, "mux");
  }

  // Converts the whole sample count at once, so rounding does not add up. At 44100 Hz, 100 frames
  // are 102400 samples or 208980 ticks, while 100 rounded durations of 2090 would make 209000.
  int64_t pts_of(int64_t sample) const { return timestamp_base + av_rescale(sample, 90000, sample_rate); }
};

TsSegmenter::TsSegmenter(int sample_rate, int channels, std::span<const uint8_t> audio_specific_config,
                         int64_t timestamp_base_90khz)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.sample_rate = sample_rate;
  state.timestamp_base = timestamp_base_90khz;
  AVFormatContext* raw_format = nullptr;
  Check(avformat_alloc_output_context2(&raw_format, nullptr, "mpegts", nullptr), "muxer");
  state.format.reset(raw_format);
  state.format->flags |= AVFMT_FLAG_BITEXACT;

  state.audio = avformat_new_stream(state.format.get(), nullptr);
  state.tags = avformat_new_stream(state.format.get(), nullptr);
  state.packet.reset(av_packet_alloc());
  if (state.audio == nullptr || state.tags == nullptr || !state.packet) throw std::bad_alloc();
  AVCodecParameters& audio = *state.audio->codecpar;
  audio.codec_type = AVMEDIA_TYPE_AUDIO;
  audio.codec_id = AV_CODEC_ID_AAC;
  audio.sample_rate = sample_rate;
  audio.frame_size = 1024;
  av_channel_layout_default(&audio.ch_layout, channels);
  // FFmpeg frees this together with the stream, so it has to come from its own allocator. The
  // zeroed padding is required because its parsers may read past the end.
  audio.extradata =
      static_cast<uint8_t*>(av_mallocz(audio_specific_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (audio.extradata == nullptr) throw std::bad_alloc();
  std::memcpy(audio.extradata, audio_specific_config.data(), audio_specific_config.size());
  audio.extradata_size = static_cast<int>(audio_specific_config.size());
  state.audio->time_base = k90kHz;
  state.tags->codecpar->codec_type = AVMEDIA_TYPE_DATA;
  state.tags->codecpar->codec_id = AV_CODEC_ID_TIMED_ID3;
  state.tags->time_base = k90kHz;

  // The callback keeps this address. State lives on the heap, so moving the TsSegmenter leaves it
  // valid.
  state.io = MakeWritingIo(&state, &State::Collect);
  state.format->pb = state.io.get();
  OptionDictionary options;
  options.Set("mpegts_copyts", "1");  // PTS exactly as given
  Check(avformat_write_header(state.format.get(), options.address()), "header");
}

TsSegmenter::~TsSegmenter() = default;
TsSegmenter::TsSegmenter(TsSegmenter&&) noexcept = default;
TsSegmenter& TsSegmenter::operator=(TsSegmenter&&) noexcept = default;

std::string TsSegmenter::Mux(const LoopSegment& audio, int64_t first_sample,
                             const std::vector<TimedTag>& tags) {
  State& state = *state_;
  if (!state.first) {
    // A one-shot flag: the muxer writes PAT and PMT before the next packet, then clears it.
    Check(av_opt_set(state.format->priv_data, "mpegts_flags", "resend_headers", 0), "flags");
  }
  state.first = false;
  constexpr int kFrameSamples = 1024;
  const int64_t frame_ticks = av_rescale(kFrameSamples, 90000, state.sample_rate);
  size_t next_tag = 0;
  for (size_t index = 0; index < audio.packets.size(); ++index) {
    const int64_t sample = first_sample + static_cast<int64_t>(index) * kFrameSamples;
    // A tag goes out before the first packet that starts at or after its offset: offset 1500 waits
    // for the packet at 2048 but keeps the PTS of sample 1500. Tags must be sorted, as one with a
    // late offset holds back those behind it.
    while (next_tag < tags.size() &&
           tags[next_tag].offset_samples <= static_cast<int64_t>(index) * kFrameSamples) {
      const TimedTag& tag = tags[next_tag++];
      state.write(state.tags->index, reinterpret_cast<const uint8_t*>(tag.id3.data()), tag.id3.size(),
                  state.pts_of(first_sample + tag.offset_samples), 0);
    }
    const std::vector<uint8_t>& packet = audio.packets[index];
    state.write(state.audio->index, packet.data(), packet.size(), state.pts_of(sample), frame_ticks);
  }
  for (; next_tag < tags.size(); ++next_tag) {  // within the last frame
    const TimedTag& tag = tags[next_tag];
    state.write(state.tags->index, reinterpret_cast<const uint8_t*>(tag.id3.data()), tag.id3.size(),
                state.pts_of(first_sample + tag.offset_samples), 0);
  }
  Check(av_write_frame(state.format.get(), nullptr), "flush");  // the buffered PES goes out
  // Pushes what is left in the I/O buffer to Collect; without it the end of this segment would
  // turn up in the next one.
  avio_flush(state.format->pb);
  return std::exchange(state.written, {});
}

}  // namespace sonavire::test
