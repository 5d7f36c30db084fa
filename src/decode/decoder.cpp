#include "decode/decoder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "error/failure_detail.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace sonavire::engine {
namespace {

// The demuxers a radio stream may need. Anything else (a web page taken for text, a
// playlist, a video container) is not ours to play.
constexpr const char* kFormatWhitelist = "mp3,aac,loas,ogg,flac,wav";
// HLS segments add the containers they come in: MPEG-TS and fragmented MP4.
constexpr const char* kSegmentFormatWhitelist = "mp3,aac,loas,mpegts,mov";
// Small probes for a quick start: the first frames tell what the stream is.
constexpr const char* kProbeBytes = "32768";
constexpr const char* kAnalyzeMicroseconds = "500000";
// At most this much of the stream is read in looking for the first audio, and kept
// for a second look when the Content-Type was wrong.
constexpr size_t kOpenBudgetBytes = 128 * 1024;
// Packets the decoder may reject before the first audio: a few at a cut into the
// middle of a stream are normal; noise is rejected packet after packet.
constexpr int kRejectedBeforeAudio = 16;
// Demuxer failures in a row (not end of file) after which the stream counts as ended.
constexpr int kReadErrorsInARow = 64;
// The demuxer's seek index, at most.
constexpr unsigned kIndexBytes = 4096;

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Throws for an FFmpeg failure while opening: out of memory, or no audio (a Format error
// whose text says what failed; Open words it for the listener).
[[noreturn]] void ThrowFor(int result, const std::string& what) {
  if (result == AVERROR(ENOMEM)) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  throw EngineError(ErrorCode::Format, what + ": " + ErrorText(result));
}

}  // namespace

const AVInputFormat* FormatForContentType(std::string_view content_type) {
  const std::string_view type = TrimBlanks(content_type.substr(0, content_type.find(';')));

  struct Mapping {
    const char* type;
    const char* demuxer;
  };
  static constexpr Mapping kMappings[] = {
      {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},     {"audio/x-mpeg", "mp3"},  {"audio/aac", "aac"},
      {"audio/aacp", "aac"},  {"audio/x-aac", "aac"},   {"audio/x-aacp", "aac"},  {"application/ogg", "ogg"},
      {"audio/ogg", "ogg"},   {"audio/x-ogg", "ogg"},   {"audio/vorbis", "ogg"},  {"audio/opus", "ogg"},
      {"audio/flac", "flac"}, {"audio/x-flac", "flac"}, {"video/mp2t", "mpegts"}, {"audio/mp4", "mov"},
      {"video/mp4", "mov"},
  };
  for (const Mapping& mapping : kMappings)
    if (AsciiSameText(type, mapping.type)) return av_find_input_format(mapping.demuxer);
  return nullptr;
}

namespace {

// FFmpeg reports every odd frame of a live stream on stderr; the engine decides itself
// what is a failure, so only FFmpeg's fatal messages remain.
void QuietenFfmpegOnce() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_FATAL);
    return true;
  }();
  (void)quiet;
}

}  // namespace

Decoder::Decoder(ByteRing& ring, std::string_view content_type, int output_rate, bool segments)
    : input_(ring, kOpenBudgetBytes),
      content_type_(content_type),
      segments_(segments),
      resampler_(output_rate),
      packet_(MakePacket()),
      frame_(MakeFrame()),
      base_position_(ring.total_read()) {
  QuietenFfmpegOnce();
}

Decoder::~Decoder() { Close(); }

void Decoder::Close() noexcept {
  codec_.reset();
  format_.reset();
  io_.reset();
  stream_index_ = -1;
  draining_ = false;
  ended_ = false;
  rejected_packets_ = 0;
  read_errors_ = 0;
}

void Decoder::Open() {
  input_.set_read_limit(kOpenBudgetBytes);
  tried_format_.clear();
  try {
    bool opened = false;
    if (const AVInputFormat* hinted = FormatForContentType(content_type_)) {
      try {
        Attempt(hinted);
        opened = true;
      } catch (const EngineError& error) {
        if (error.code() != ErrorCode::Format || !input_.CanReplay()) throw;
        Close();  // not what the server said it is: look at the same bytes afresh
      }
    }
    if (!opened) Attempt(nullptr);
  } catch (const EngineError& error) {
    Close();
    if (error.code() != ErrorCode::Format) throw;
    if (input_.bytes_read() == 0)
      throw EngineError(ErrorCode::Network, "The stream ended before any audio arrived.");
    throw EngineError(ErrorCode::Format, NoAudioSentence(content_type_, tried_format_));
  }
  input_.StopRecording();
  input_.set_read_limit(UINT64_MAX);
  io_->eof_reached = 0;  // in case the open budget ran out just as the audio was found
}

void Decoder::Attempt(const AVInputFormat* format) {
  io_ = input_.NewContext();
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  raw->pb = io_.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // A live stream is never sought, so the demuxer's seek index is kept small instead of
  // growing by an entry a frame up to its default megabyte (about 1 KiB a second of MP3,
  // for 20 minutes). Set on the context: given among the open's options it does not hold.
  raw->max_index_size = kIndexBytes;
  OptionDictionary options;
  options.Set("format_whitelist", segments_ ? kSegmentFormatWhitelist : kFormatWhitelist);
  options.Set("formatprobesize", kProbeBytes);
  options.Set("probesize", kProbeBytes);
  options.Set("analyzeduration", kAnalyzeMicroseconds);
  const int opened = avformat_open_input(&raw, "", format, options.address());  // frees raw on failure
  if (opened < 0) ThrowFor(opened, "no audio format recognised");
  format_.reset(raw);
  tried_format_ = raw->iformat->name;
  FindAudioStream();

  // The stream is recognised once its first audio decodes.
  while (true) {
    const std::span<const float> audio = DecodeSome();
    if (!audio.empty()) {
      first_audio_.assign(audio.begin(), audio.end());
      first_origin_ = origin_;
      first_pending_ = true;
      return;
    }
    if (ended_) throw EngineError(ErrorCode::Format, "no decodable audio in the stream");
    if (rejected_packets_ > kRejectedBeforeAudio)
      throw EngineError(ErrorCode::Format, "the stream does not decode");
  }
}

void Decoder::FindAudioStream() {
  // The first audio stream with a decoder. av_find_best_stream would pass over streams
  // whose rate and channels the demuxer has not filled in yet (MP3, ADTS), and asking
  // avformat_find_stream_info for them reads a whole probe's worth of the stream first:
  // the decoder learns them from the first frame anyway.
  const auto first_decodable = [&]() -> const AVCodec* {
    for (unsigned index = 0; index < format_->nb_streams; ++index) {
      const AVCodecParameters* parameters = format_->streams[index]->codecpar;
      if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      if (const AVCodec* codec = avcodec_find_decoder(parameters->codec_id)) {
        stream_index_ = static_cast<int>(index);
        return codec;
      }
    }
    return nullptr;
  };
  const AVCodec* codec = first_decodable();
  if (!codec) {
    // Some demuxers only learn their streams from the first packets.
    const int found = avformat_find_stream_info(format_.get(), nullptr);
    if (found < 0) ThrowFor(found, "no stream information");
    codec = first_decodable();
  }
  if (!codec) ThrowFor(AVERROR_DECODER_NOT_FOUND, "no decodable audio stream");
  OpenCodec(codec);
}

void Decoder::OpenCodec(const AVCodec* codec) {
  const AVStream* stream = format_->streams[stream_index_];
  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  int result = avcodec_parameters_to_context(codec_.get(), stream->codecpar);
  if (result < 0) ThrowFor(result, "codec parameters");
  codec_->pkt_timebase = stream->time_base;
  codec_->thread_count = 1;  // no threads of FFmpeg's own: the engine's threads are counted
  result = avcodec_open2(codec_.get(), codec, nullptr);
  if (result < 0) ThrowFor(result, std::string("cannot open the ") + codec->name + " decoder");
}

std::span<const float> Decoder::Next() {
  if (first_pending_) {
    first_pending_ = false;
    origin_ = first_origin_;
    return first_audio_;
  }
  first_audio_ = {};
  while (!ended_) {
    const std::span<const float> audio = DecodeSome();
    if (!audio.empty()) return audio;
  }
  return {};
}

std::span<const float> Decoder::DecodeSome() {
  if (ended_ || !codec_) return {};
  const int received = avcodec_receive_frame(codec_.get(), frame_.get());
  if (received == 0) {
    // The packet the frame came of (the codec says; else the latest one sent).
    int64_t pos = frame_->pkt_pos;
    int64_t size = frame_->pkt_size;
    if (pos < 0) {
      pos = last_packet_pos_;
      size = last_packet_size_;
    }
    const std::span<const float> audio = resampler_.Convert(*frame_);
    av_frame_unref(frame_.get());
    origin_.reset();
    if (pos >= 0)
      origin_ = Origin{base_position_ + static_cast<uint64_t>(pos),
                       static_cast<uint64_t>(std::max<int64_t>(size, 0)), resampler_.lead_frames()};
    return audio;
  }
  if (received == AVERROR_EOF) {
    ended_ = true;
    origin_.reset();
    return resampler_.Drain();
  }
  if (received == AVERROR(ENOMEM)) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
  if (received != AVERROR(EAGAIN)) {
    ++rejected_packets_;  // a frame the decoder could not make sense of
    return {};
  }
  if (draining_) {  // a decoder that neither gives frames nor ends when drained
    ended_ = true;
    origin_.reset();
    return resampler_.Drain();
  }

  const int read = av_read_frame(format_.get(), packet_.get());
  if (read < 0) {
    if (read == AVERROR(ENOMEM)) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
    const bool at_end = read == AVERROR_EOF || io_->eof_reached || io_->error < 0;
    if (at_end || ++read_errors_ >= kReadErrorsInARow) {
      avcodec_send_packet(codec_.get(), nullptr);
      draining_ = true;
    }
    return {};
  }
  read_errors_ = 0;
  if (packet_->stream_index == stream_index_) {
    // Where it stands in the demuxer's bytes; a demuxer that does not say has just read
    // it, so it ends about where the reading is.
    last_packet_size_ = packet_->size;
    last_packet_pos_ =
        packet_->pos >= 0 ? packet_->pos : std::max<int64_t>(avio_tell(format_->pb) - packet_->size, -1);
    const int sent = avcodec_send_packet(codec_.get(), packet_.get());
    if (sent == AVERROR(ENOMEM)) throw EngineError(ErrorCode::Memory, std::string(kOutOfMemoryDetail));
    if (sent < 0 && sent != AVERROR(EAGAIN)) ++rejected_packets_;
  }
  av_packet_unref(packet_.get());
  return {};
}

std::string Decoder::format_name() const {
  if (!format_ || !codec_) return {};
  return std::string(format_->iformat->name) + "/" + codec_->codec->name;
}

}  // namespace sonavire::engine
