/*
 * Serves a simulated HLS stream over loopback HTTP, with playlists computed from the clock at each
 * request. The constructor checks the config, builds one or two segment stores and then starts the
 * server, whose handler routes each path to a playlist, key, init segment or media segment.
 * Elapsed time gives the number of segments made, and from that follow both the listed window and
 * what is still servable. Sequence numbers in URLs are store indices plus first_sequence. A mutex
 * guards the record of served segments and spent faults, which the public accessors read back.
 */
#include "hls_station.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>

#include "hls_playlist_writer.h"
#include "http_server.h"
#include "tls_test_server.h"

namespace sonavire::test {

namespace {

using Clock = std::chrono::steady_clock;

// Used when the config leaves loop_segments at 0: a count for a steady tone, a length in seconds
// for a rising one.
constexpr int kSteadyLoopSegments = 8;
constexpr double kRisingLoopSeconds = 60.0;
constexpr int64_t kVideoBandwidth = 1'200'000;
constexpr std::string_view kPlaylistType = "application/vnd.apple.mpegurl";
// Fifteen digits always fit in int64_t, so parsing cannot overflow.
constexpr size_t kMaxSequenceDigits = 15;

struct FormatTraits {
  HlsFormat format;
  std::string_view name;
  std::string_view extension;
  std::string_view content_type;
  std::string_view codecs;
};

constexpr std::array<FormatTraits, 4> kFormats = {{
    {HlsFormat::AacAdts, "aac", ".aac", "audio/aac", "mp4a.40.2"},
    {HlsFormat::Mp3, "mp3", ".mp3", "audio/mpeg", "mp4a.40.34"},
    {HlsFormat::MpegTs, "ts", ".ts", "video/mp2t", "mp4a.40.2"},
    {HlsFormat::Fmp4, "fmp4", ".m4s", "audio/mp4", "mp4a.40.2"},
}};

// The reference is to a static table, so callers may keep its address, as the station does.
const FormatTraits& TraitsOf(HlsFormat format) {
  for (const FormatTraits& traits : kFormats) {
    if (traits.format == format) return traits;
  }
  throw std::logic_error("HLS format without traits");
}

// Runs before anything is built, so the divisions by segment_seconds in the constructor never see
// zero. A NaN length fails the comparisons and is refused too.
void Validate(const HlsConfig& config) {
  auto require = [](bool holds, const char* what) {
    if (!holds) throw std::invalid_argument(std::string("HLS station: ") + what);
  };
  require(config.segment_seconds > 0.0 && config.segment_seconds <= 60.0,
          "segment_seconds must be in (0, 60]");
  require(config.window_segments >= 1 && config.window_segments <= 1000, "window_segments must be 1 to 1000");
  require(config.first_sequence >= 0 && config.first_sequence < (int64_t{1} << 53),
          "first_sequence must be 0 to 2^53");
  require(config.loop_segments >= 0 && config.loop_segments <= 10000, "loop_segments must be 0 to 10000");
  require(config.vod_segments >= 1 && config.vod_segments <= 10000, "vod_segments must be 1 to 10000");
  require(config.discontinuity_every >= 0, "discontinuity_every must not be negative");
  require(config.title_period_seconds >= 0.0, "title_period_seconds must not be negative");
  require(config.playlist_freezes_after_seconds >= 0.0,
          "playlist_freezes_after_seconds must not be negative");
  require(config.bitrate_kbps > 0 && config.low_bitrate_kbps > 0, "bitrates must be positive");
  for (const HlsSegmentFault& fault : config.segment_faults) {
    require(fault.status >= 400 && fault.status <= 599, "segment faults answer 4xx or 5xx");
  }
}

// The segment's sequence number from "<digits><extension>", if that is what `name` is.
std::optional<int64_t> SequenceOf(std::string_view name, std::string_view extension) {
  if (!name.ends_with(extension)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - extension.size());
  if (digits.empty() || digits.size() > kMaxSequenceDigits) return std::nullopt;
  int64_t sequence = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
  // All characters must be consumed: "12a.ts" stops at the "a" and is no segment name.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return sequence;
}

HttpResponse Text(int status, std::string_view text) {
  return {.status = status, .content_type = "text/plain", .body = std::string(text) + "\n"};
}

}  // namespace

std::string_view HlsFormatName(HlsFormat format) { return TraitsOf(format).name; }

std::optional<HlsFormat> HlsFormatFromName(std::string_view name) {
  for (const FormatTraits& traits : kFormats) {
    if (traits.name == name) return traits.format;
  }
  return std::nullopt;
}

// Everything the request handler touches, held on the heap so that its address stays fixed for the
// lambda that refers to it.
struct HlsStation::Impl {
  struct Variant {
    HlsVariant public_view;
    // Not owned: points to `high` or `low`. The video and high variants share one store.
    HlsSegmentStore* store = nullptr;
  };

  HlsConfig config;
  const FormatTraits* format = nullptr;
  Clock::time_point started = Clock::now();
  std::unique_ptr<HlsSegmentStore> high;
  std::unique_ptr<HlsSegmentStore> low;
  std::vector<Variant> variants;  // master playlist order

  mutable std::mutex mutex;  // guards served and failed_once
  std::vector<ServedSegment> served;
  std::set<std::string, std::less<>> failed_once;  // targets whose one failure happened

  std::unique_ptr<LoopbackHttpServer> server;  // after what the handler uses
  std::unique_ptr<TlsTestServer> tls;          // relays to the server
  // The TLS front's port, for the handler: the front starts after the server does.
  std::atomic<uint16_t> tls_port{0};

  double real_elapsed() const { return std::chrono::duration<double>(Clock::now() - started).count(); }
  // The station's own time: real time, until it freezes.
  double elapsed() const {
    // Freezing only caps this value, so the window stops moving while requests are still answered
    // and logged in real time.
    const double seconds = real_elapsed();
    if (config.playlist_freezes_after_seconds > 0) {
      return std::min(seconds, config.playlist_freezes_after_seconds);
    }
    return seconds;
  }
  // Valid for both stores, since the low one is built from the same plan with only tone and
  // bitrate changed.
  double segment_seconds() const { return high->loop().segment_seconds(); }
  // Segments made so far: indices 0 .. count-1.
  int64_t available_count() const {
    if (config.vod) return config.vod_segments;
    // A live station starts with a full window. With a window of 5 and 2 s segments, 5 segments
    // exist at 0 s and 7 at 4.1 s.
    return config.window_segments + static_cast<int64_t>(std::floor(elapsed() / segment_seconds()));
  }
  HlsWindow window() const {
    const int64_t count = available_count();
    // With 7 segments made and a window of 5, indices 2 to 6 are listed. VOD lists everything from
    // index 0.
    const int64_t first = config.vod ? 0 : std::max<int64_t>(0, count - config.window_segments);
    return {config.first_sequence + first, config.first_sequence + count - 1};
  }
  // Served while listed, and for as long again once the window has passed it.
  bool servable(int64_t index) const {
    const int64_t count = available_count();
    if (config.vod) return index >= 0 && index < count;
    // With 20 made and a window of 5, the playlist lists 15 to 19 while 10 to 19 can still be
    // fetched, which lets a client finish an older playlist.
    return index >= std::max<int64_t>(0, count - 2 * int64_t{config.window_segments}) && index < count;
  }
  const Variant* find(std::string_view name) const {
    for (const Variant& variant : variants) {
      if (variant.public_view.name == name) return &variant;
    }
    return nullptr;
  }
  std::string key_url() const {
    if (config.key_over_https) return "https://127.0.0.1:" + std::to_string(tls_port.load()) + "/key";
    return server->url("/key");
  }
  // Depends on nothing but the sequence number and the config, so the IV written in the playlist
  // matches the one used to encrypt the segment.
  AesBlock iv_for(int64_t sequence) const {
    if (config.iv == HlsIv::FromSequence) return IvFromSequence(static_cast<uint64_t>(sequence));
    AesBlock iv{};
    // Unsigned multiplication wraps, which is well defined and spreads neighbouring numbers across
    // all the bytes.
    const uint64_t mixed = static_cast<uint64_t>(sequence) * 0x9E3779B97F4A7C15ull;
    for (size_t index = 0; index < iv.size(); ++index) {
      // The eight mixed bytes are used twice, and adding the index keeps the two halves apart.
      // Sequence 0 gives A0, A1 and so on up to AF.
      iv[index] = static_cast<uint8_t>((0xA0 + index) ^ (mixed >> (8 * (index % 8))));
    }
    return iv;
  }

  HttpResponse answer(const HttpRequest& request);
  HttpResponse master_playlist() const;
  HttpResponse media_playlist() const;
  HttpResponse key() const;
  HttpResponse segment(const Variant& variant, std::string_view target, int64_t sequence);
  HttpResponse init_segment(const Variant& variant) const;
};

HttpResponse HlsStation::Impl::master_playlist() const {
  std::vector<HlsVariantLine> lines;
  for (const Variant& variant : variants) {
    // Relative to the master playlist's URL, so the same text works on any port.
    lines.push_back({.uri = variant.public_view.name + "/live.m3u8",
                     .bandwidth = variant.public_view.bandwidth,
                     .codecs = variant.public_view.codecs,
                     .resolution = variant.public_view.video_looking ? "640x360" : ""});
  }
  return {.status = 200,
          .content_type = std::string(kPlaylistType),
          .body = WriteMasterPlaylist(lines, config.name_in_master ? config.name : ""),
          .headers = {{"Cache-Control", "no-cache"}}};
}

// Takes no variant, because the window, timing and segment names are the same for all of them;
// relative URIs lead back to the variant's own directory.
HttpResponse HlsStation::Impl::media_playlist() const {
  // Read once, so that the header and the segment list agree even if a new segment falls due
  // meanwhile.
  const HlsWindow listed = window();
  const int every = config.discontinuity_every;
  HlsMediaPlaylist playlist;
  // Rounds to the nearest second but never below 1, as short segments would otherwise announce 0.
  playlist.target_duration = std::max(1, static_cast<int>(std::lround(segment_seconds())));
  playlist.media_sequence = listed.first_sequence;
  const int64_t first_index = listed.first_sequence - config.first_sequence;
  // Counts the runs that began before or at the first listed segment, apart from run 0. With a run
  // every 4 segments and the list starting at index 6, it is 6 / 4 = 1.
  if (every > 0) playlist.discontinuity_sequence = first_index / every;
  if (config.encryption != HlsEncryption::None) {
    playlist.key_method =
        config.encryption == HlsEncryption::Aes128 ? HlsKeyMethod::Aes128 : HlsKeyMethod::SampleAes;
    playlist.key_uri = key_url();
    playlist.explicit_ivs = config.iv == HlsIv::Explicit;
  }
  if (config.format == HlsFormat::Fmp4) playlist.map_uri = "init.mp4";
  playlist.vod = config.vod;
  for (int64_t sequence = listed.first_sequence; sequence <= listed.last_sequence; ++sequence) {
    const int64_t index = sequence - config.first_sequence;
    // The first listed segment never carries the discontinuity mark, even when it starts a run,
    // because the discontinuity sequence already counts it. With runs of 4 and a list from index
    // 4, the sequence is 1 and the next mark is at index 8.
    HlsSegmentLine line{.sequence = sequence,
                        .duration = segment_seconds(),
                        .uri = std::to_string(sequence) + std::string(format->extension),
                        .discontinuity = every > 0 && index > first_index && index % every == 0};
    if (playlist.explicit_ivs) line.iv = iv_for(sequence);
    playlist.segments.push_back(std::move(line));
  }
  return {.status = 200,
          .content_type = std::string(kPlaylistType),
          .body = WriteMediaPlaylist(playlist),
          .headers = {{"Cache-Control", "no-cache"}}};
}

// Sends the raw key bytes, not hex. An unencrypted station answers 404 even when the key is also
// set as forbidden.
HttpResponse HlsStation::Impl::key() const {
  if (config.encryption == HlsEncryption::None) return Text(404, "no key here");
  if (config.key_forbidden) return Text(403, "the key is not yours");
  return {.status = 200,
          .content_type = "application/octet-stream",
          .body = std::string(reinterpret_cast<const char*>(config.key.data()), config.key.size()),
          .headers = {{"Cache-Control", "no-cache"}}};
}

HttpResponse HlsStation::Impl::init_segment(const Variant& variant) const {
  if (config.format != HlsFormat::Fmp4) return Text(404, "no such segment");
  // The same switches that hide segments hide the init segment, so a variant meant to be missing
  // is missing as a whole.
  if (config.every_segment_missing || (variant.public_view.video_looking && config.video_segments_missing)) {
    return Text(404, "no such segment");
  }
  return {.status = 200, .content_type = "audio/mp4", .body = variant.store->init_segment()};
}

// The order of checks matters: missing variants first, then configured faults, then the window. A
// fault therefore answers for its sequence number even when that segment is not servable.
HttpResponse HlsStation::Impl::segment(const Variant& variant, std::string_view target, int64_t sequence) {
  if (config.every_segment_missing || (variant.public_view.video_looking && config.video_segments_missing)) {
    return Text(404, "no such segment");
  }
  for (const HlsSegmentFault& fault : config.segment_faults) {
    if (fault.sequence != sequence) continue;
    // A one-time fault is remembered by path, which includes the variant, so the same sequence
    // fails once in each variant. Once spent, the loop moves on, and a later fault for the same
    // number can still apply.
    if (fault.once) {
      std::lock_guard lock(mutex);
      if (!failed_once.emplace(target).second) continue;
    }
    HttpResponse failure = Text(fault.status, "segment fault");
    if (fault.status == 503) failure.headers.emplace_back("Retry-After", "1");
    return failure;
  }
  const int64_t index = sequence - config.first_sequence;
  if (!servable(index)) return Text(404, "no such segment");
  // Called without the station's mutex, since muxing may take a while and the store does its own
  // locking.
  const std::shared_ptr<const std::string> bytes = variant.store->segment(index);
  // The store may have dropped the segment already, which looks to the client like one outside the
  // window.
  if (!bytes) return Text(404, "no such segment");
  HttpResponse response{.status = 200, .content_type = std::string(format->content_type)};
  // Encryption happens per request, on a copy, so the store's shared bytes stay plain. Only Aes128
  // changes the body.
  if (config.encryption == HlsEncryption::Aes128) {
    response.body = EncryptAes128Cbc(*bytes, config.key, iv_for(sequence));
  } else {
    response.body = *bytes;
  }
  std::lock_guard lock(mutex);
  // Only successful answers get here; faults and 404s have returned earlier. HEAD requests count
  // as well.
  served.push_back({variant.public_view.name, sequence, real_elapsed()});
  return response;
}

HttpResponse HlsStation::Impl::answer(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = Text(405, "GET or HEAD only");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  const std::string_view path = request.path();
  if (path == "/master.m3u8") return master_playlist();
  if (path == "/key") return key();
  if (!path.starts_with('/')) return Text(404, "not here");
  // Searching from 1 passes over the leading slash. "/high/12.ts" finds the slash at 5, giving the
  // variant "high" and the name "12.ts".
  const size_t slash = path.find('/', 1);
  if (slash == std::string_view::npos) return Text(404, "not here");
  const Variant* variant = find(path.substr(1, slash - 1));
  if (variant == nullptr) return Text(404, "no such variant");
  const std::string_view name = path.substr(slash + 1);
  if (name == "live.m3u8") return media_playlist();
  if (name == "init.mp4") return init_segment(*variant);
  // The extension must be that of the station's format, so a ".ts" request to an AAC station ends
  // in the 404 below.
  if (const auto sequence = SequenceOf(name, format->extension)) {
    return segment(*variant, path, *sequence);
  }
  return Text(404, "not here");
}

HlsStation::HlsStation(HlsConfig config) : impl_(std::make_unique<Impl>()) {
  Validate(config);
  Impl& impl = *impl_;
  impl.format = &TraitsOf(config.format);
  int loop_segments = config.loop_segments;
  if (loop_segments == 0) {
    loop_segments =
        config.rising_tone
            ? std::max(1, static_cast<int>(std::lround(kRisingLoopSeconds / config.segment_seconds)))
            : kSteadyLoopSegments;
  }
  // The store must keep at least what servable() allows, which is twice the window, and the 4
  // extra are headroom: a window of 5 keeps 14. A VOD store keeps every segment, since any may be
  // asked for at any time.
  SegmentStorePlan plan{
      .format = config.format,
      .tone = {.tone_hz = config.tone_hz,
               .rising = config.rising_tone,
               .sample_rate = config.sample_rate,
               .channels = config.channels,
               .bitrate_kbps = config.bitrate_kbps,
               .segment_seconds = config.segment_seconds,
               .loop_segments = loop_segments},
      .titles = config.titles,
      .title_period_seconds = config.title_period_seconds,
      .title_style = config.title_style,
      .station = config.id3_station,
      .station_segments = config.id3_station_segments,
      .discontinuity_every = config.discontinuity_every,
      .kept_segments = config.vod ? config.vod_segments + 1 : 2 * config.window_segments + 4};
  impl.high = std::make_unique<HlsSegmentStore>(plan);
  if (config.low_variant) {
    // Reuses the plan, so segment boundaries, titles and runs line up between the variants and
    // only the sound differs.
    plan.tone.tone_hz = config.low_tone_hz;
    plan.tone.bitrate_kbps = config.low_bitrate_kbps;
    impl.low = std::make_unique<HlsSegmentStore>(plan);
  }
  // The config is moved from here, after the plan has copied what it needs; the code below must
  // read `settled` instead.
  impl.config = std::move(config);
  const HlsConfig& settled = impl.config;
  const std::string codecs(impl.format->codecs);
  // Kilobits to bits per second with a tenth added: 128 kbit/s is listed as 140800.
  const int64_t high_bandwidth = int64_t{settled.bitrate_kbps} * 1100;
  // The order of these blocks is the order in the master playlist, so the video variant comes
  // first when present. It is listed with a video codec and resolution but served from the high
  // store, which holds only audio.
  if (settled.video_variant) {
    impl.variants.push_back({{.name = "video",
                              .bandwidth = kVideoBandwidth + high_bandwidth,
                              .codecs = "avc1.42e01e," + codecs,
                              .tone_hz = impl.high->loop().tone_hz_at(0),
                              .video_looking = true},
                             impl.high.get()});
  }
  if (impl.low) {
    impl.variants.push_back({{.name = "low",
                              .bandwidth = int64_t{settled.low_bitrate_kbps} * 1100,
                              .codecs = codecs,
                              .tone_hz = impl.low->loop().tone_hz_at(0)},
                             impl.low.get()});
  }
  impl.variants.push_back({{.name = "high",
                            .bandwidth = high_bandwidth,
                            .codecs = codecs,
                            .tone_hz = impl.high->loop().tone_hz_at(0)},
                           impl.high.get()});

  // Set again here so that the time spent building the stores does not count as stream time.
  impl.started = Clock::now();
  // Starts last of the shared parts, because requests can arrive as soon as it runs. The stores,
  // config and variant list must be complete by then.
  impl.server = std::make_unique<LoopbackHttpServer>(
      [&impl](const HttpRequest& request) { return impl.answer(request); }, settled.port);
  // These URLs need the server's port, so they are filled in after it starts. The handler does not
  // read media_url.
  for (Impl::Variant& variant : impl.variants) {
    variant.public_view.media_url = impl.server->url("/" + variant.public_view.name + "/live.m3u8");
  }
  if (settled.key_over_https) {
    impl.tls = std::make_unique<TlsTestServer>(impl.server->port());
    impl.tls_port.store(impl.tls->port());
  }
}

// The relay goes first, as it forwards to the server, and the server is stopped before the state
// its handler uses is destroyed.
HlsStation::~HlsStation() {
  impl_->tls.reset();
  impl_->server->Stop();
}

const HlsConfig& HlsStation::config() const { return impl_->config; }

uint16_t HlsStation::port() const { return impl_->server->port(); }

std::string HlsStation::url(std::string_view path) const { return impl_->server->url(path); }

std::string HlsStation::master_url() const { return url("/master.m3u8"); }

// Throws std::out_of_range for a name that this config did not create, such as "low" without the
// low variant.
std::string HlsStation::media_url(std::string_view variant) const {
  const Impl::Variant* found = impl_->find(variant);
  if (found == nullptr) throw std::out_of_range("HLS station: no variant " + std::string(variant));
  return found->public_view.media_url;
}

std::vector<HlsVariant> HlsStation::variants() const {
  std::vector<HlsVariant> views;
  for (const Impl::Variant& variant : impl_->variants) views.push_back(variant.public_view);
  return views;
}

std::string HlsStation::key_url() const { return impl_->key_url(); }

const AesBlock& HlsStation::key() const { return impl_->config.key; }

AesBlock HlsStation::iv_for(int64_t sequence) const { return impl_->iv_for(sequence); }

// Empty unless the key is served over HTTPS, as only then does the TLS front exist.
std::string HlsStation::certificate_pem() const {
  return impl_->tls ? impl_->tls->certificate_pem() : std::string();
}

double HlsStation::segment_seconds() const { return impl_->segment_seconds(); }

// With first_sequence 100 and 4 s segments, sequence 103 starts at 12 s. Numbers below
// first_sequence give negative times.
double HlsStation::stream_time_of(int64_t sequence) const {
  return static_cast<double>(sequence - impl_->config.first_sequence) * segment_seconds();
}

HlsWindow HlsStation::window() const { return impl_->window(); }

// Any store would do, as both have the same titles and period.
std::string HlsStation::title_at(double seconds) const { return impl_->high->title_at(seconds); }

double HlsStation::tone_hz_at(double seconds, std::string_view variant) const {
  const Impl::Variant* found = impl_->find(variant);
  if (found == nullptr) throw std::out_of_range("HLS station: no variant " + std::string(variant));
  return found->store->loop().tone_hz_at(seconds);
}

std::vector<HlsRequest> HlsStation::requests() const {
  std::vector<HlsRequest> requests;
  for (const AnsweredRequest& answered : impl_->server->requests()) {
    // Turns the server's clock readings into seconds since the station started, the same scale
    // that served segments use.
    requests.push_back({answered.target, std::chrono::duration<double>(answered.at - impl_->started).count(),
                        answered.status});
  }
  return requests;
}

std::vector<ServedSegment> HlsStation::served_segments() const {
  // Returns a copy made under the lock, so the caller can go through it while more segments are
  // served.
  std::lock_guard lock(impl_->mutex);
  return impl_->served;
}

std::optional<double> HlsStation::first_served_stream_time() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->served.empty()) return std::nullopt;
  // Picks the lowest sequence, not the earliest request, so segments fetched out of order do not
  // change the result.
  const auto lowest = std::min_element(
      impl_->served.begin(), impl_->served.end(),
      [](const ServedSegment& a, const ServedSegment& b) { return a.sequence < b.sequence; });
  // Called with the mutex held, so stream_time_of must not lock it; it reads only the config and
  // the segment length.
  return stream_time_of(lowest->sequence);
}

}  // namespace sonavire::test
