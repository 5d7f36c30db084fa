/*
 * Muxes AAC packets into fragmented MP4 held in strings, with FFmpeg's mp4 muxer writing through a
 * callback into State::written. The constructor writes the header and moves those bytes into the
 * initialisation segment; after that, a call to Mux feeds one segment's packets, flushes, and
 * moves out the fragment behind its emsg boxes. The muxer, its stream and the tag counter carry
 * over between calls, so segments must be muxed in rising sample order.
 */
#include "fmp4_segmenter.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "ffmpeg_handles.h"
#include "memory_io.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace sonavire::test {

namespace {

// Samples per channel in one AAC packet here: packet 3 of a segment starts 3 * 1024 = 3072 samples
// after its first.
constexpr int kFrameSamples = 1024;

// Only negative results are errors: avformat_write_header and av_write_frame may also return 1 on
// success.
void Check(int result, const char* step) {
  if (result < 0) {
    throw std::runtime_error(std::string("fMP4 segmenter: ") + step + ": " + AvErrorText(result));
  }
}

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int index = bytes - 1; index >= 0; --index) {
    out += static_cast<char>((value >> (8 * index)) & 0xFF);
  }
}

}  // namespace

std::string EmsgBox(uint32_t timescale, uint64_t presentation_time, uint32_t id, std::string_view message) {
  std::string body;
  AppendBigEndian(body, 0x01000000, 4);  // version 1, no flags
  AppendBigEndian(body, timescale, 4);
  AppendBigEndian(body, presentation_time, 8);
  AppendBigEndian(body, 0xFFFFFFFF, 4);  // duration unknown
  AppendBigEndian(body, id, 4);
  body += kEmsgId3Scheme;
  body += '\0';
  body += '\0';  // value: empty
  body += message;
  std::string box;
  // The size counts its own four bytes and the four of the type. A 10-byte message gives a body of
  // 24 + 28 + 2 + 10 = 64 and a size of 72.
  AppendBigEndian(box, body.size() + 8, 4);
  box += "emsg";
  return box + body;
}

// Lives on the heap behind state_, so the address handed to the callback stays good when the
// segmenter is moved. A moved-from segmenter has no State and may only be destroyed or assigned
// to.
struct Fmp4Segmenter::State {
  std::string written;
  std::string init;
  IoContextPtr io;  // before format: format refers to it
  OutputFormatPtr format;
  AVStream* audio = nullptr;  // owned by format
  PacketPtr packet;
  int sample_rate = 0;
  uint32_t next_tag_id = 0;

  static int Collect(void* opaque, uint8_t* data, int size) {
    static_cast<State*>(opaque)->written.append(reinterpret_cast<const char*>(data),
                                                static_cast<size_t>(size));
    return size;
  }
};

Fmp4Segmenter::Fmp4Segmenter(int sample_rate, int channels, std::span<const uint8_t> audio_specific_config)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.sample_rate = sample_rate;
  AVFormatContext* raw_format = nullptr;
  Check(avformat_alloc_output_context2(&raw_format, nullptr, "mp4", nullptr), "muxer");
  state.format.reset(raw_format);
  state.format->flags |= AVFMT_FLAG_BITEXACT;
  state.audio = avformat_new_stream(state.format.get(), nullptr);
  state.packet.reset(av_packet_alloc());
  if (state.audio == nullptr || !state.packet) throw std::bad_alloc();
  AVCodecParameters& audio = *state.audio->codecpar;
  audio.codec_type = AVMEDIA_TYPE_AUDIO;
  audio.codec_id = AV_CODEC_ID_AAC;
  audio.sample_rate = sample_rate;
  audio.frame_size = kFrameSamples;
  av_channel_layout_default(&audio.ch_layout, channels);
  audio.extradata =
      static_cast<uint8_t*>(av_mallocz(audio_specific_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (audio.extradata == nullptr) throw std::bad_alloc();
  std::memcpy(audio.extradata, audio_specific_config.data(), audio_specific_config.size());
  audio.extradata_size = static_cast<int>(audio_specific_config.size());
  state.audio->time_base = AVRational{1, sample_rate};

  state.io = MakeWritingIo(&state, &State::Collect);
  state.format->pb = state.io.get();
  OptionDictionary options;
  // empty_moov lets the header go out before any sample; frag_custom leaves the cutting of
  // fragments to the null packet in Mux.
  options.Set("movflags", "empty_moov+default_base_moof+frag_custom");
  Check(avformat_write_header(state.format.get(), options.address()), "header");
  avio_flush(state.format->pb);
  state.init = std::exchange(state.written, {});
}

Fmp4Segmenter::~Fmp4Segmenter() = default;
Fmp4Segmenter::Fmp4Segmenter(Fmp4Segmenter&&) noexcept = default;
Fmp4Segmenter& Fmp4Segmenter::operator=(Fmp4Segmenter&&) noexcept = default;

const std::string& Fmp4Segmenter::init_segment() const { return state_->init; }

std::string Fmp4Segmenter::Mux(const LoopSegment& audio, int64_t first_sample,
                               const std::vector<TimedTag>& tags) {
  State& state = *state_;
  std::string segment;
  for (const TimedTag& tag : tags) {
    // With the sample rate as timescale the time is a plain sample count: 88200 + 22050 = 110250
    // at 44100 Hz is 2.5 s.
    segment +=
        EmsgBox(static_cast<uint32_t>(state.sample_rate),
                static_cast<uint64_t>(first_sample + tag.offset_samples), state.next_tag_id++, tag.id3);
  }
  const AVRational samples{1, state.sample_rate};
  for (size_t index = 0; index < audio.packets.size(); ++index) {
    const std::vector<uint8_t>& bytes = audio.packets[index];
    AVPacket& packet = *state.packet;
    Check(av_new_packet(&packet, static_cast<int>(bytes.size())), "packet");
    std::memcpy(packet.data, bytes.data(), bytes.size());
    packet.stream_index = state.audio->index;
    const int64_t sample = first_sample + static_cast<int64_t>(index) * kFrameSamples;
    // avformat_write_header may replace the requested time base, so timestamps are converted to
    // the one the stream has now.
    packet.pts = av_rescale_q(sample, samples, state.audio->time_base);
    packet.dts = packet.pts;
    packet.duration = av_rescale_q(kFrameSamples, samples, state.audio->time_base);
    packet.flags |= AV_PKT_FLAG_KEY;
    const int written = av_write_frame(state.format.get(), &packet);
    // av_write_frame leaves the packet to its caller. It is released before Check can throw, and
    // is empty for the next round.
    av_packet_unref(&packet);
    Check(written, "mux");
  }
  Check(av_write_frame(state.format.get(), nullptr), "fragment");  // moof and mdat go out
  avio_flush(state.format->pb);
  return segment + std::exchange(state.written, {});
}

}  // namespace sonavire::test
