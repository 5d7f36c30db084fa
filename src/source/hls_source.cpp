#include "source/hls_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "base/ascii.h"
#include "base/worker_thread.h"
#include "error/failure_detail.h"
#include "hls/aes128_cbc.h"
#include "hls/fmp4_timeline.h"
#include "hls/id3.h"
#include "hls/live_cursor.h"
#include "hls/playlist.h"
#include "hls/segment_metadata.h"
#include "hls/variant_choice.h"
#include "net/http_fetch.h"

namespace sonavire::engine {
namespace {

using Clock = std::chrono::steady_clock;

// A segment or an initialisation section larger than this is refused (a 2-second
// segment of 320 kbit/s audio is 80 KB; of a video variant, a few MB).
constexpr size_t kMaxSegmentBytes = 32u << 20;
constexpr size_t kKeyBytes = hls::kAesBlockBytes;
// The shortest time a segment fetch is given, whatever the target duration.
constexpr auto kShortestSegmentWait = std::chrono::milliseconds(10'000);

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What the decoder is told the bytes are, from their first bytes.
std::string SegmentType(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 8) {
    const std::string_view box(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
    if (box == "ftyp" || box == "styp" || box == "moof" || box == "moov" || box == "sidx" || box == "emsg")
      return "audio/mp4";
  }
  if (!bytes.empty() && bytes[0] == 0x47 && (bytes.size() < 189 || bytes[188] == 0x47)) return "video/mp2t";
  if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0 && (bytes[1] & 0x06) == 0)
    return "audio/aac";
  if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) return "audio/mpeg";
  return {};
}

std::string RangeText(const std::optional<hls::ByteRange>& range) {
  if (!range || range->length == 0) return {};
  return std::to_string(range->offset) + "-" + std::to_string(range->offset + range->length - 1);
}

[[noreturn]] void ThrowNotPlayable(const std::string& detail) {
  throw EngineError(ErrorCode::Format, detail);
}

}  // namespace

struct HlsSource::State {
  State(std::string url_in, std::string playlist_in, ByteRing& ring_in, HttpTimeouts timeouts_in)
      : url(std::move(url_in)),
        first_playlist(std::move(playlist_in)),
        ring(ring_in),
        timeouts(timeouts_in),
        fetch(timeouts_in) {}

  const std::string url;
  std::string first_playlist;
  ByteRing& ring;
  const HttpTimeouts timeouts;
  HttpFetch fetch;  // Start, then the source's thread

  // Set before Start.
  MetadataListener metadata_listener;
  AudioListener audio_listener;
  EndListener end_listener;
  StreamJoin* join = nullptr;

  mutable std::mutex mutex;  // everything below up to `media_url`; taken by the stop's wake-up
  std::condition_variable wake;
  // Notified by the ring when the decoder frees space; shared, so a notice already under
  // way never touches a freed source.
  const std::shared_ptr<std::condition_variable> space = std::make_shared<std::condition_variable>();
  bool started = false;
  std::optional<Failure> end_failure;
  std::string status_line;
  std::vector<HeaderField> headers;
  std::string content_type;
  std::string media_url;

  HlsStationNames names;
  uint64_t bandwidth = 0;  // the variant's, bits per second

  // Start, then the source's thread only.
  hls::LiveCursor cursor;
  // Whether the media playlist's URLs (its segments, keys and its own reloads) may lead to
  // addresses that are not public: it came from an address that is not public.
  bool media_may_reach_private = true;
  std::map<std::string, std::array<uint8_t, kKeyBytes>> keys;  // by URI
  std::optional<hls::Map> map_written;                         // the initialisation section last written
  std::string title;                                           // last sent to the listener
  hls::TsId3Reader ts_tags;
  hls::Fmp4Timeline fmp4_times;
  // The source's thread; asked to stop by Cancel (before Start too) and Stop.
  WorkerThread thread{"hls source", CpuShare::Counted};
  // What a stop wakes: the wait for the next reload, a wait for ring space, and a fetch
  // under way (Start's or the thread's).
  const StopWake on_stop{thread.stop_token(), [this] {
                           { std::lock_guard lock(mutex); }
                           wake.notify_all();
                           space->notify_all();
                           fetch.Cancel();
                         }};

  bool Stopping() const { return thread.stop_requested(); }
  std::chrono::milliseconds SegmentWait() const {
    return std::max<std::chrono::milliseconds>(kShortestSegmentWait, cursor.target_duration() * 3);
  }

  hls::MediaPlaylist ReadFirstPlaylists();
  // Fetches and parses the playlist at `where`, which may lead to non-public addresses
  // when may_reach_private. *reply_out, when given, gets the reply without its body.
  hls::ParsedPlaylist FetchPlaylist(const std::string& where, bool may_reach_private, FetchReply* reply_out);
  // Fetches, decrypts and writes one segment. False when it was skipped; throws for a
  // failure that ends the stream.
  bool TakeSegment(const hls::Segment& segment);
  std::optional<std::vector<uint8_t>> FetchSegmentBytes(const hls::Segment& segment, const std::string& uri,
                                                        const std::optional<hls::ByteRange>& range,
                                                        std::string_view what);
  const std::array<uint8_t, kKeyBytes>& KeyFor(const hls::Key& key);
  // The titles of a segment's ID3 tags: at its start (packed audio, which the tags are
  // then cut from), as timed ID3 (MPEG-TS) or in emsg boxes (fMP4).
  void ReadTitles(std::span<const uint8_t>& bytes, std::string_view type);
  void Show(const hls::Id3Tags& tags);
  void Write(std::span<const uint8_t> bytes);
  void Reload();
  void Run() noexcept;
  void End(Failure why) noexcept;
};

hls::ParsedPlaylist HlsSource::State::FetchPlaylist(const std::string& where, bool may_reach_private,
                                                    FetchReply* reply_out) {
  FetchReply reply =
      fetch.Get(where, hls::kMaxPlaylistBytes, timeouts.headers, "The HLS playlist", {}, may_reach_private);
  if (!reply.ok()) {
    // With the status kept, a playlist gone for now mid-play is tried again by the player
    // as a continuous stream's mount would be (see StreamGone).
    Failure failure = HttpFetch::StatusFailure(reply);
    failure.status = reply.status;
    throw EngineError(std::move(failure));
  }
  hls::ParsedPlaylist parsed = hls::ParsePlaylist(Text(reply.body), reply.url);
  if (reply_out) *reply_out = std::move(reply);
  return parsed;
}

hls::MediaPlaylist HlsSource::State::ReadFirstPlaylists() {
  hls::ParsedPlaylist parsed;
  std::string where = url;
  FetchReply reply;
  // What the playlist in hand names may reach; a body given came from where url led.
  bool reach = timeouts.reach.may_reach_private;
  if (first_playlist.empty()) {
    parsed = FetchPlaylist(url, reach, &reply);
    where = reply.url;
    reach = reply.names_may_reach_private;
  } else {
    parsed = hls::ParsePlaylist(first_playlist, url);
    first_playlist.clear();
  }
  if (const auto* error = std::get_if<hls::PlaylistError>(&parsed))
    ThrowNotPlayable("The HLS playlist could not be read (" + error->detail + ").");
  if (const auto* master = std::get_if<hls::MasterPlaylist>(&parsed)) {
    const std::optional<hls::VariantChoice> choice = hls::ChooseVariant(*master);
    if (!choice) ThrowNotPlayable("The HLS playlist offers no stream to play.");
    {
      std::lock_guard lock(mutex);
      names.presentation = choice->station_name;
      bandwidth = choice->bandwidth;
    }
    parsed = FetchPlaylist(choice->uri, reach, &reply);
    where = reply.url;
    reach = reply.names_may_reach_private;
    if (const auto* error = std::get_if<hls::PlaylistError>(&parsed))
      ThrowNotPlayable("The HLS stream's playlist could not be read (" + error->detail + ").");
    if (!std::holds_alternative<hls::MediaPlaylist>(parsed))
      ThrowNotPlayable("The HLS stream's playlist lists streams instead of segments.");
  }
  media_may_reach_private = reach;
  std::lock_guard lock(mutex);
  media_url = where;
  status_line = reply.status_line;
  headers = reply.headers;
  return std::get<hls::MediaPlaylist>(std::move(parsed));
}

const std::array<uint8_t, kKeyBytes>& HlsSource::State::KeyFor(const hls::Key& key) {
  if (const auto found = keys.find(key.uri); found != keys.end()) return found->second;
  const FetchReply reply =
      fetch.Get(key.uri, 1024, SegmentWait(), "The stream's decryption key", {}, media_may_reach_private);
  if (!reply.ok()) {
    Failure failure = HttpFetch::StatusFailure(reply);
    failure.detail = "The stream's decryption key could not be fetched: " + failure.detail;
    throw EngineError(std::move(failure));
  }
  if (reply.body.size() != kKeyBytes)
    ThrowNotPlayable("The stream's decryption key is " + std::to_string(reply.body.size()) +
                     " bytes long instead of 16.");
  std::array<uint8_t, kKeyBytes> bytes;
  std::copy(reply.body.begin(), reply.body.end(), bytes.begin());
  if (keys.size() > 64) keys.clear();  // keys that rotate: the old ones are not needed again
  return keys.emplace(key.uri, bytes).first->second;
}

std::optional<std::vector<uint8_t>> HlsSource::State::FetchSegmentBytes(
    const hls::Segment& segment, const std::string& uri, const std::optional<hls::ByteRange>& range,
    std::string_view what) {
  while (true) {
    int status = 0;
    try {
      FetchReply reply =
          fetch.Get(uri, kMaxSegmentBytes, SegmentWait(), what, RangeText(range), media_may_reach_private);
      if (reply.ok()) return std::move(reply.body);
      status = reply.status;
    } catch (const EngineError& error) {
      // Cancelled, or refused for good: the stream ends. A network failure costs the segment.
      if (error.code() != ErrorCode::Network || Stopping()) throw;
    }
    if (cursor.SegmentFailed(segment.sequence, status) == hls::LiveCursor::FailureAction::Skip)
      return std::nullopt;
  }
}

void HlsSource::State::ReadTitles(std::span<const uint8_t>& bytes, std::string_view type) {
  if (type == "video/mp2t") {
    for (const hls::Id3Tag& tag : ts_tags.Read(bytes)) Show(hls::ReadId3Tags(tag));
  } else if (type == "audio/mp4") {
    for (const hls::Id3Tag& tag : hls::Id3InEmsg(bytes)) Show(hls::ReadId3Tags(tag));
  } else {
    const hls::Id3Tags tags = hls::ReadId3Tags(bytes);
    if (tags.tag_count == 0) return;
    bytes = bytes.subspan(std::min(tags.size, bytes.size()));
    Show(tags);
  }
}

void HlsSource::State::Show(const hls::Id3Tags& tags) {
  if (!tags.station_name.empty() || !tags.station_owner.empty() || !tags.genre.empty()) {
    std::lock_guard lock(mutex);
    if (!tags.station_name.empty()) names.id3_name = tags.station_name;
    if (!tags.station_owner.empty()) names.id3_owner = tags.station_owner;
    if (!tags.genre.empty()) names.id3_genre = tags.genre;
  }
  const std::string shown = hls::Id3TitleOf(tags);
  if (shown.empty() || shown == title) return;
  title = shown;
  // The segment's audio goes in after this: the title is heard from there.
  if (metadata_listener) metadata_listener("StreamTitle='" + title + "';", ring.total_written());
}

void HlsSource::State::Write(std::span<const uint8_t> bytes) {
  if (join) bytes = join->Accept(bytes);
  if (audio_listener && !bytes.empty()) audio_listener(bytes, ring.total_written());
  while (!bytes.empty()) {
    const size_t taken = ring.Write(bytes);
    bytes = bytes.subspan(taken);
    if (bytes.empty()) break;
    // The ring is full: the decoder frees space as it plays (the listener wakes us).
    std::unique_lock lock(mutex);
    space->wait_for(lock, std::chrono::milliseconds(100), [&] { return Stopping(); });
    if (Stopping() || ring.aborted()) throw EngineError(ErrorCode::Unknown, "The stream was stopped.");
  }
}

bool HlsSource::State::TakeSegment(const hls::Segment& segment) {
  const hls::Key& key = segment.key;
  if (key.method == hls::KeyMethod::SampleAes)
    ThrowNotPlayable("The stream is encrypted with SAMPLE-AES, which Sonavire does not decrypt.");
  if (key.method == hls::KeyMethod::Other)
    ThrowNotPlayable("The stream is encrypted in a way Sonavire does not decrypt.");

  std::optional<std::vector<uint8_t>> section;
  if (segment.map && segment.map != map_written) {
    section = FetchSegmentBytes(segment, segment.map->uri, segment.map->byte_range,
                                "The stream's initialisation section");
    if (!section) return false;
  }
  std::optional<std::vector<uint8_t>> body =
      FetchSegmentBytes(segment, segment.uri, segment.byte_range, "A segment");
  if (!body) return false;

  if (key.method == hls::KeyMethod::Aes128) {
    const std::array<uint8_t, kKeyBytes>& bytes = KeyFor(key);
    const hls::AesBlock iv = key.iv ? *key.iv : hls::IvForSequence(segment.sequence);
    try {
      // An initialisation section may be encrypted under the key in effect where its
      // EXT-X-MAP stands; most servers leave it plain, which its first box shows.
      const auto decrypt = [&](std::vector<uint8_t>& data) {
        hls::Aes128CbcDecryptor decryptor(bytes, iv);
        std::vector<uint8_t> plain = decryptor.Feed(data);
        const std::vector<uint8_t> rest = decryptor.Finish();
        plain.insert(plain.end(), rest.begin(), rest.end());
        data = std::move(plain);
      };
      if (section && SegmentType(*section) != "audio/mp4") decrypt(*section);
      decrypt(*body);
    } catch (const hls::DecryptError&) {
      cursor.SegmentFailed(segment.sequence, 0);
      return false;  // a damaged segment: the next one may be whole
    }
  }

  std::span<const uint8_t> audio(*body);
  // Packed audio starts with its ID3 tags, which say nothing of the format.
  const hls::Id3Tags leading = hls::ReadId3Tags(audio);
  const std::span<const uint8_t> media = audio.subspan(std::min(leading.size, audio.size()));
  // A segment with a map is fMP4 (its fragments start with boxes such as emsg).
  const std::string type = segment.map ? std::string("audio/mp4") : SegmentType(media);
  ReadTitles(audio, type);
  if (type == "audio/mp4") fmp4_times.Follow(*body);
  {
    std::lock_guard lock(mutex);
    if (content_type.empty()) content_type = type;
  }
  if (section) {
    Write(*section);
    map_written = segment.map;
  }
  Write(audio);
  return true;
}

void HlsSource::State::Reload() {
  const Clock::time_point started = Clock::now();
  hls::ParsedPlaylist parsed;
  FetchReply reply;
  try {
    parsed = FetchPlaylist(media_url, media_may_reach_private, &reply);
    media_may_reach_private = reply.names_may_reach_private;
  } catch (const EngineError& error) {
    // A playlist that cannot be had for a while shows as a stall; one refused ends the
    // source at once, and the player's schedule says whether that is for good (a 404 or
    // 410 is tried again for a while, as a restarting station answers).
    if (error.code() == ErrorCode::Network || error.failure().retry_helps) return;
    throw;
  }
  if (const auto* media = std::get_if<hls::MediaPlaylist>(&parsed)) cursor.Reload(*media, started);
}

void HlsSource::State::Run() noexcept {
  try {
    while (!Stopping()) {
      if (const std::optional<hls::Segment> segment = cursor.NextSegment()) {
        TakeSegment(*segment);
        continue;
      }
      if (cursor.Ended()) {
        End(Failure(ErrorCode::Network, "The server ended the stream.", false));
        return;
      }
      const Clock::time_point now = Clock::now();
      if (cursor.Stalled(now)) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            cursor.target_duration() * hls::LiveCursor::kStallTargetDurations);
        End(Failure(ErrorCode::Network,
                    "The station's playlist brought no new segment for " + DurationWords(waited) + ".",
                    true));
        return;
      }
      const Clock::time_point reload = cursor.NextReloadAt().value_or(now);
      {
        std::unique_lock lock(mutex);
        if (wake.wait_until(lock, reload, [&] { return Stopping(); })) break;
      }
      Reload();
    }
    End(Failure(ErrorCode::Unknown, "The stream was stopped."));
  } catch (const EngineError& error) {
    End(error.failure());
  } catch (...) {
    End(CurrentFailure());
  }
}

void HlsSource::State::End(Failure why) noexcept {
  {
    std::lock_guard lock(mutex);
    if (!end_failure) end_failure = std::move(why);
  }
  if (end_listener)
    end_listener();
  else
    ring.Finish();
}

HlsSource::HlsSource(std::string url, std::string playlist, ByteRing& ring, HttpTimeouts timeouts)
    : state_(std::make_unique<State>(std::move(url), std::move(playlist), ring, timeouts)) {}

HlsSource::~HlsSource() { Stop(); }

void HlsSource::Start() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.started || s.Stopping()) throw EngineError(ErrorCode::Unknown, "The stream was stopped.");
    s.started = true;
  }
  s.ring.set_space_listener([space = s.space] { space->notify_all(); }, &s);
  try {
    const hls::MediaPlaylist media = s.ReadFirstPlaylists();
    s.cursor.Reload(media, Clock::now());
    // The first segment that can be had tells the format and proves the keys.
    bool taken = false;
    while (!taken) {
      const std::optional<hls::Segment> segment = s.cursor.NextSegment();
      if (!segment) break;
      taken = s.TakeSegment(*segment);
    }
    if (!taken)
      throw EngineError(Failure(ErrorCode::Network, "No segment of the HLS stream could be fetched.", true));
  } catch (...) {
    s.ring.ClearSpaceListener(&s);
    if (s.Stopping()) throw EngineError(ErrorCode::Unknown, "The stream was stopped.");
    throw;
  }
  s.thread.Start([&s](std::stop_token) { s.Run(); });
}

void HlsSource::Cancel() noexcept { state_->thread.RequestStop(); }

void HlsSource::Stop() noexcept {
  Cancel();
  State& s = *state_;
  if (s.thread.joinable()) s.thread.Join();
  s.ring.ClearSpaceListener(&s);
}

void HlsSource::set_metadata_listener(MetadataListener listener) {
  state_->metadata_listener = std::move(listener);
}
void HlsSource::set_audio_listener(AudioListener listener) { state_->audio_listener = std::move(listener); }
void HlsSource::set_end_listener(EndListener listener) { state_->end_listener = std::move(listener); }
void HlsSource::set_audio_join(StreamJoin* join) { state_->join = join; }

std::optional<Failure> HlsSource::EndFailure() const {
  std::lock_guard lock(state_->mutex);
  return state_->end_failure;
}

std::string HlsSource::StatusLine() const {
  std::lock_guard lock(state_->mutex);
  return state_->status_line;
}

std::vector<HeaderField> HlsSource::Headers() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  std::vector<HeaderField> fields = s.headers;
  const auto has = [&](std::string_view name) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const HeaderField& f) { return AsciiSameText(f.name, name); });
  };
  if (s.bandwidth > 0 && !has("icy-br"))
    fields.push_back({"icy-br", std::to_string((s.bandwidth + 500) / 1000)});
  return fields;
}

std::string HlsSource::ContentType() const {
  std::lock_guard lock(state_->mutex);
  return state_->content_type;
}

HlsStationNames HlsSource::StationNames() const {
  std::lock_guard lock(state_->mutex);
  return state_->names;
}

std::string HlsSource::EffectiveUrl() const {
  std::lock_guard lock(state_->mutex);
  return state_->media_url;
}

}  // namespace sonavire::engine
