#include "player/stream.h"

#include <new>
#include <optional>
#include <utility>

#include "decode/decoder.h"
#include "error/engine_error.h"
#include "error/failure_detail.h"
#include "playlist/detect.h"
#include "playlist/parse.h"

namespace sonavire::engine {
namespace {

// The first bytes of a response whose type leaves open whether it is a playlist: enough
// for an XML declaration and comments before the root element.
constexpr size_t kSniffBytes = 4096;
// How long to wait for them at most; a station that sends less is judged on what came.
constexpr auto kSniffWait = std::chrono::milliseconds(2000);

// The newer names where they say something, else the older ones.
HlsStationNames MergedNames(HlsStationNames older, const HlsStationNames& newer) {
  for (auto field : {&HlsStationNames::presentation, &HlsStationNames::id3_name, &HlsStationNames::id3_owner,
                     &HlsStationNames::id3_genre})
    if (!(newer.*field).empty()) older.*field = newer.*field;
  return older;
}

size_t QueueFrames(int rate, std::chrono::milliseconds length) {
  return static_cast<size_t>(static_cast<int64_t>(rate) * length.count() / 1000);
}

}  // namespace

Stream::Stream(std::string url, bool want_metadata, int output_rate, StreamLimits limits,
               Source::MetadataListener on_metadata, Source::AudioListener on_audio)
    : url_(std::move(url)),
      want_metadata_(want_metadata),
      output_rate_(output_rate),
      limits_(limits),
      on_metadata_(std::move(on_metadata)),
      on_audio_(std::move(on_audio)),
      ring_(limits.ring_bytes),
      channel_(std::make_shared<PlaybackChannel>(output_rate, QueueFrames(output_rate, limits.queue))),
      source_(NewHttpSource()) {
  first_transfer_ = static_cast<HttpSource*>(source_.get());
}

std::unique_ptr<HttpSource> Stream::NewHttpSource() {
  auto source = std::make_unique<HttpSource>(url_, want_metadata_, ring_, limits_.http);
  Listen(*source);
  source->set_audio_join(&join_);
  return source;
}

void Stream::Listen(Source& source) {
  source.set_metadata_listener([this](const std::string& text, uint64_t offset) {
    tape_->Mark(text, offset);
    OnMetadata(text, offset);
  });
  source.set_audio_listener([this](std::span<const uint8_t> audio, uint64_t offset) {
    tape_->Append(audio, offset);
    // An Ogg station names its songs in the stream itself: each title stands where its
    // song's first page does, before the audio of that page reaches the ring.
    if (want_metadata_ && ogg_titles_.active()) {
      for (const OggTitle& title : ogg_titles_.Feed(audio, offset)) {
        tape_->Mark(title.text, title.position);
        OnMetadata(title.text, title.position);
      }
    }
    if (on_audio_) on_audio_(audio, offset);
  });
  source.set_end_listener([this] { OnTransferEnded(); });
}

std::unique_ptr<Source> Stream::NewSource() {
  if (hls_url_.empty()) return NewHttpSource();
  HttpTimeouts http = limits_.http;
  http.reach.may_reach_private = hls_may_reach_private_;
  auto source = std::make_unique<HlsSource>(hls_url_, std::string(), ring_, http);
  Listen(*source);
  source->set_audio_join(&join_);
  return source;
}

void Stream::SwitchToHls(std::string url, std::string body) {
  // The playlist's transfer has ended; the ring it finished is opened again for the
  // segments.
  first_transfer_->Stop();
  ring_.Restart();
  hls_may_reach_private_ = first_transfer_->NamesMayReachPrivate();
  HttpTimeouts http = limits_.http;
  http.reach.may_reach_private = hls_may_reach_private_;
  auto hls = std::make_unique<HlsSource>(url, std::move(body), ring_, http);
  Listen(*hls);
  hls->set_audio_join(&join_);
  HlsSource* started = hls.get();
  std::unique_ptr<Source> old;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    ended_early_ = false;
    first_transfer_ = nullptr;
    hls_url_ = std::move(url);  // under the lock: hls_media_url reads it from any thread
    old = std::exchange(source_, std::move(hls));
  }
  started->Start();
}

void Stream::OnMetadata(const std::string& text, uint64_t offset) {
  {
    std::lock_guard lock(titles_mutex_);
    titles_.Arrived(text, offset);
  }
  if (on_metadata_) on_metadata_(text, offset);
}

void Stream::NoteDecoded(const std::optional<Decoder::Origin>& origin, uint64_t frame, size_t frames) {
  if (!origin || frames == 0) return;
  const size_t lead = std::min(origin->lead_frames, frames);
  std::lock_guard lock(titles_mutex_);
  titles_.Decoded(DecodedRun{origin->position, origin->bytes, frame + lead, frames - lead});
}

std::vector<std::string> Stream::TakeHeardMetadata(uint64_t heard) {
  return TakeMetadata([heard](TitleTimeline& titles) { return titles.TakeHeard(heard); });
}

std::vector<std::string> Stream::TakeAllMetadata() {
  return TakeMetadata([](TitleTimeline& titles) { return titles.TakeAll(); });
}

std::vector<std::string> Stream::TakeMetadata(
    const std::function<std::vector<std::string>(TitleTimeline&)>& take) {
  std::vector<std::string> taken;
  std::optional<uint64_t> position;
  {
    std::lock_guard lock(titles_mutex_);
    taken = take(titles_);
    position = titles_.taken_position();
  }
  // The tape keeps the song heard from its first byte, however far the decoder has read.
  if (!taken.empty() && position) tape_->Heard(*position);
  return taken;
}

std::optional<std::string> Stream::LatestHeardMetadata(uint64_t heard) const {
  std::lock_guard lock(titles_mutex_);
  return titles_.LatestHeard(heard);
}

std::optional<uint64_t> Stream::NextMetadataFrame() const {
  std::lock_guard lock(titles_mutex_);
  return titles_.next_frame();
}

void Stream::OnTransferEnded() noexcept {
  std::lock_guard lock(mutex_);
  if (!playing_) {
    ended_early_ = true;
    ring_.Finish();
  }
}

void Stream::AllowReadPauses(Source& source) {
  const size_t enough = 2 * QueueFrames(output_rate_, limits_.read_pause);
  source.set_read_pause(limits_.read_pause,
                        [channel = channel_, enough] { return channel->queue().frames() >= enough; });
}

Stream::~Stream() { Close(); }

std::optional<PlaylistReply> Stream::Open() {
  try {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    }
    source_->Start();
    connected_at_ = std::chrono::steady_clock::now();
    if (const playlist::Kind kind = PlaylistKindOfResponse(); kind != playlist::Kind::None) {
      PlaylistReply reply{kind, source_->EffectiveUrl(), ReadPlaylist(),
                          first_transfer_->NamesMayReachPrivate()};
      // The whole body tells an M3U from HLS better than its first bytes.
      reply.kind = playlist::DetectKind(source_->ContentType(), reply.url, reply.body);
      if (reply.kind == playlist::Kind::Hls) {
        SwitchToHls(std::move(reply.url), std::move(reply.body));
      } else {
        Close();
        if (reply.kind == playlist::Kind::None)
          throw EngineError(ErrorCode::Format, "The playlist could not be read.");
        return reply;
      }
    }
    decoder_thread_.Start(
        [this, type = source_->ContentType()](std::stop_token) mutable { DecodeLoop(std::move(type)); });

    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limits_.first_audio, [&] { return phase_ != Phase::Opening || cancelled_; });
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    if (phase_ == Phase::Recognised) {
      decoded_at_ = recognised_at_;
      tape_->SetByteRate(ByteRateOfHeaders(source_->Headers()));
      // It plays: from now on a transfer that goes quiet is lost, not waited for.
      if (!ended_early_) {
        playing_ = true;
        if (limits_.stall.count() > 0) source_->set_stall_limit(limits_.stall);
        AllowReadPauses(*source_);
      }
      return std::nullopt;
    }
    if (phase_ == Phase::Failed) throw EngineError(failure_code_, failure_text_);
    // Still opening when the time ran out.
    throw EngineError(ErrorCode::Network, "No audio arrived for " + DurationWords(limits_.first_audio) + ".");
  } catch (...) {
    Close();
    throw;
  }
}

playlist::Kind Stream::PlaylistKindOfResponse() {
  const std::string type = source_->ContentType();
  const std::string url = source_->EffectiveUrl();
  const std::string media = playlist::MediaTypeOf(type);
  const playlist::Kind by_type = playlist::DetectKind(type, url, {});
  // An audio type is audio whatever the URL says: no need to wait for its first bytes.
  if (by_type == playlist::Kind::None && (media.starts_with("audio/") || media == "application/ogg"))
    return playlist::Kind::None;
  const auto wait = std::min<std::chrono::milliseconds>(kSniffWait, limits_.first_audio);
  const std::vector<uint8_t> head = ring_.Peek(kSniffBytes, std::chrono::steady_clock::now() + wait);
  return playlist::DetectKind(type, url,
                              std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
}

std::string Stream::ReadPlaylist() {
  const auto deadline = std::chrono::steady_clock::now() + limits_.first_audio;
  std::string body;
  uint8_t buffer[16 * 1024];
  while (true) {
    const size_t n = ring_.Read(buffer, deadline);
    if (n == 0) {
      if (ring_.finished_and_empty()) break;
      {
        std::lock_guard lock(mutex_);
        if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
      }
      throw EngineError(
          Failure(ErrorCode::Network,
                  "The playlist did not arrive within " + DurationWords(limits_.first_audio) + ".", true));
    }
    if (body.size() + n > playlist::kMaxPlaylistBytes)
      throw EngineError(ErrorCode::Format, "The playlist is larger than 1 MiB.");
    body.append(reinterpret_cast<const char*>(buffer), n);
  }
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
  }
  // A transfer that failed part way gives no playlist, only its failure.
  if (!first_transfer_->EndedWithWholeBody()) {
    std::optional<Failure> failure = source_->EndFailure();
    throw EngineError(failure.value_or(Failure(ErrorCode::Network, "The playlist was cut short.", true)));
  }
  return body;
}

std::optional<Failure> Stream::Lost() const {
  std::lock_guard lock(mutex_);
  if (!playing_ || cancelled_ || joining_ != nullptr) return std::nullopt;
  return source_->EndFailure();
}

void Stream::Rejoin() {
  std::unique_ptr<Source> source = NewSource();
  join_.BeginConnection();  // the lost transfer has ended: nothing else feeds the join
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw EngineError(ErrorCode::Unknown, "The station was closed.");
    joining_ = source.get();
  }
  try {
    source->Start();
  } catch (...) {
    std::lock_guard lock(mutex_);
    joining_ = nullptr;
    throw;
  }
  std::unique_ptr<Source> old;
  {
    std::lock_guard lock(mutex_);
    joining_ = nullptr;
    if (limits_.stall.count() > 0) source->set_stall_limit(limits_.stall);
    AllowReadPauses(*source);
    // What the lost presentation named stays known until the new one says otherwise.
    if (!hls_url_.empty())
      hls_names_ = MergedNames(hls_names_, static_cast<const HlsSource&>(*source_).StationNames());
    old = std::exchange(source_, std::move(source));
  }
  old->Stop();  // it has ended: this only joins its thread
}

void Stream::Finish() noexcept { ring_.Finish(); }

void Stream::Cancel() noexcept {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    source_->Cancel();
    if (joining_ != nullptr) joining_->Cancel();
  }
  changed_.notify_all();
  ring_.Abort();  // the decoder gives up on an aborted ring
  channel_->queue().Abort();
}

std::string Stream::status_line() const {
  std::lock_guard lock(mutex_);
  return source_->StatusLine();
}

std::vector<HeaderField> Stream::headers() const {
  std::lock_guard lock(mutex_);
  return source_->Headers();
}

float Stream::buffer_fill() const {
  const PcmQueue& queue = channel_->queue();
  return static_cast<float>(queue.frames()) / static_cast<float>(queue.capacity_frames());
}

void Stream::Close() noexcept {
  tape_->Finish();
  ring_.Abort();
  channel_->queue().Abort();
  source_->Stop();  // source_ changes only on this thread (Rejoin)
  if (decoder_thread_.joinable()) decoder_thread_.Join();
}

std::string Stream::hls_media_url() const {
  std::lock_guard lock(mutex_);
  return hls_url_.empty() ? std::string() : source_->EffectiveUrl();
}

std::optional<HlsStationNames> Stream::hls_station_names() const {
  std::lock_guard lock(mutex_);
  if (hls_url_.empty()) return std::nullopt;
  // Once Open found HLS, every source the stream has is the presentation's (NewSource).
  return MergedNames(hls_names_, static_cast<const HlsSource&>(*source_).StationNames());
}

std::string Stream::format_name() const {
  std::lock_guard lock(mutex_);
  return format_name_;
}

void Stream::DecodeLoop(std::string content_type) noexcept {
  bool recognised = false;
  try {
    Decoder decoder(ring_, content_type, output_rate_, !hls_url_.empty());
    decoder.Open();
    {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Recognised;
      recognised_at_ = std::chrono::steady_clock::now();
      format_name_ = decoder.format_name();
    }
    changed_.notify_all();
    recognised = true;
    for (std::span<const float> audio = decoder.Next(); !audio.empty(); audio = decoder.Next()) {
      NoteDecoded(decoder.origin(), channel_->queue().frames_pushed(), audio.size() / kOutputChannels);
      if (!channel_->Queue(audio)) break;  // the stream is closing
    }
  } catch (const EngineError& error) {
    if (!recognised) {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Failed;
      failure_code_ = error.code();
      failure_text_ = error.what();
    }
  } catch (const std::bad_alloc&) {
    if (!recognised) {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Failed;
      failure_code_ = ErrorCode::Memory;
      failure_text_ = "out of memory";
    }
  } catch (...) {
    if (!recognised) {
      std::lock_guard lock(mutex_);
      phase_ = Phase::Failed;
      failure_code_ = ErrorCode::Unknown;
      failure_text_ = "unexpected failure in the decoder";
    }
  }
  // Whatever ended the stream, what was decoded plays out and the channel then ends;
  // titles still waiting for their audio are heard at its end.
  try {
    std::lock_guard lock(titles_mutex_);
    titles_.Ended(channel_->queue().frames_pushed());
  } catch (...) {  // out of memory: those titles are not shown
  }
  channel_->FinishQueue();
  changed_.notify_all();
}

}  // namespace sonavire::engine
