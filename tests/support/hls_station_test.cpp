// The HLS station as a client sees it: the master and media playlists, segments of every
// format decoding to one unbroken tone across segment boundaries and loop seams, titles in
// the segments' ID3, the window sliding in real time, VOD and discontinuities.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_decoder.h"
#include "ffmpeg_handles.h"
#include "hls_reader.h"
#include "hls_station.h"
#include "loopback_fetch.h"
#include "memory_io.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

std::string Get(const std::string& url) {
  const FetchedResponse fetched = LoopbackFetchUrl(url);
  EXPECT_EQ(fetched.status, 200) << url;
  return fetched.body;
}

// A rendition's playlist and the segments it lists, as served.
struct Rendition {
  std::string playlist_text;
  ReadMedia playlist;
  std::string init;                   // fMP4's EXT-X-MAP
  std::vector<std::string> segments;  // bodies in playlist order
};

Rendition FetchRendition(const HlsStation& station, std::string_view variant = "high") {
  Rendition rendition;
  const std::string media_url = station.media_url(variant);
  rendition.playlist_text = Get(media_url);
  rendition.playlist = ReadMediaPlaylist(rendition.playlist_text);
  if (!rendition.playlist.map_uri.empty()) {
    rendition.init = Get(ResolveUri(media_url, rendition.playlist.map_uri));
  }
  for (const ReadSegment& segment : rendition.playlist.segments) {
    rendition.segments.push_back(Get(ResolveUri(media_url, segment.uri)));
  }
  return rendition;
}

// What a player hands its decoder: packed audio without its ID3 tags, MPEG-TS as it is,
// fMP4's init segment and then the fragments. `skip` leaves one segment out.
std::string DecoderInput(const Rendition& rendition, std::optional<size_t> skip = {}) {
  std::string input = rendition.init;
  for (size_t index = 0; index < rendition.segments.size(); ++index) {
    if (skip == index) continue;
    std::string_view segment = rendition.segments[index];
    if (const auto tag = ReadId3Tag(segment)) segment.remove_prefix(tag->size);
    input += segment;
  }
  return input;
}

struct Glitch {
  double size = 0.0;
  double at_seconds = 0.0;
};

// A sine of angular step w satisfies s[n+1] + s[n-1] = 2 cos(w) s[n]; the largest breach of
// that (first channel, the tone's pitch by `hz_at`) shows a click: a seam that does not
// join, a frame of garbage. The decoder's first and last frames are left out.
template <class HzAt>
Glitch WorstClick(const DecodedAudio& audio, HzAt hz_at) {
  Glitch worst;
  const size_t channels = static_cast<size_t>(audio.channels);
  const size_t margin = 2048;
  for (size_t frame = margin; frame + margin < audio.frames(); ++frame) {
    const double seconds = static_cast<double>(frame) / audio.sample_rate;
    const double step = 2.0 * std::numbers::pi * hz_at(seconds) / audio.sample_rate;
    const double breach =
        std::fabs(audio.samples[(frame + 1) * channels] + audio.samples[(frame - 1) * channels] -
                  2.0 * std::cos(step) * audio.samples[frame * channels]);
    if (breach > worst.size) worst = {breach, seconds};
  }
  return worst;
}

// The tone's phase measured against the station's own pitch, 1024 frames at a time (the
// first channel mixed down with a phasor that turns at `hz_at`): audio without gaps or
// repeats keeps it where it was; a missing or repeated stretch moves it, though a codec's
// overlapping windows blur the join into a smooth crossfade no click check would see. The
// largest move from one block to the next, in radians.
template <class HzAt>
Glitch WorstPhaseStep(const DecodedAudio& audio, HzAt hz_at) {
  constexpr size_t kBlock = 1024;
  const size_t channels = static_cast<size_t>(audio.channels);
  Glitch worst;
  double phase = 0.0;
  std::optional<double> previous;
  for (size_t block = kBlock; block + 2 * kBlock < audio.frames(); block += kBlock) {
    double real = 0.0;
    double imaginary = 0.0;
    for (size_t frame = block; frame < block + kBlock; ++frame) {
      const double sample = audio.samples[frame * channels];
      real += sample * std::cos(phase);
      imaginary -= sample * std::sin(phase);
      phase +=
          2.0 * std::numbers::pi * hz_at(static_cast<double>(frame) / audio.sample_rate) / audio.sample_rate;
      phase = std::fmod(phase, 2.0 * std::numbers::pi);
    }
    const double angle = std::atan2(imaginary, real);
    if (previous) {
      const double step = std::fabs(std::remainder(angle - *previous, 2.0 * std::numbers::pi));
      if (step > worst.size) worst = {step, static_cast<double>(block) / audio.sample_rate};
    }
    previous = angle;
  }
  return worst;
}

// A window of 4096 frames straddling no loop seam carries the station's pitch for its
// middle.
void ExpectPitchFollowsTheStation(const DecodedAudio& audio, const HlsStation& station, double loop_seconds) {
  constexpr size_t kWindow = 4096;
  const double window_seconds = static_cast<double>(kWindow) / audio.sample_rate;
  int checked = 0;
  for (double start = 0.1; start + window_seconds + 0.1 < audio.seconds(); start += 0.05) {
    const double turn = std::floor(start / loop_seconds);
    if (std::floor((start + window_seconds) / loop_seconds) != turn) continue;
    const auto first = static_cast<size_t>(start * audio.sample_rate);
    const double found =
        DominantFrequency(&audio.samples[first * audio.channels], kWindow, audio.channels, audio.sample_rate);
    const double expected = station.tone_hz_at(start + window_seconds / 2);
    EXPECT_NEAR(found, expected, 2.0) << "at " << start << " s";
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

TEST(HlsMaster, ListsVideoLowAndHighVariantsAndNamesTheStation) {
  HlsStation station;
  const std::string text = Get(station.master_url());
  const ReadMaster master = ReadMasterPlaylist(text);
  EXPECT_TRUE(text.starts_with("#EXTM3U\n"));
  ASSERT_EQ(master.variants.size(), 3u);
  const std::vector<HlsVariant> variants = station.variants();
  ASSERT_EQ(variants.size(), 3u);
  const char* names[] = {"video", "low", "high"};
  for (size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(variants[index].name, names[index]);
    EXPECT_EQ(master.variants[index].uri, std::string(names[index]) + "/live.m3u8");
    EXPECT_EQ(ResolveUri(station.master_url(), master.variants[index].uri), variants[index].media_url);
    EXPECT_EQ(std::stoll(master.variants[index].attributes.at("BANDWIDTH")), variants[index].bandwidth);
    EXPECT_EQ(master.variants[index].attributes.at("CODECS"), variants[index].codecs);
    EXPECT_TRUE(ReadMediaPlaylist(Get(variants[index].media_url)).segments.size() == 6);
  }
  const auto& video = master.variants[0].attributes;
  EXPECT_EQ(video.at("CODECS"), "avc1.42e01e,mp4a.40.2");
  EXPECT_EQ(video.at("RESOLUTION"), "640x360");
  EXPECT_FALSE(master.variants[1].attributes.contains("RESOLUTION"));
  EXPECT_EQ(master.variants[2].attributes.at("CODECS"), "mp4a.40.2");
  // The video-looking variant has the most bandwidth, the high one the most of the audio ones.
  EXPECT_GT(variants[0].bandwidth, variants[2].bandwidth);
  EXPECT_GT(variants[2].bandwidth, variants[1].bandwidth);
  EXPECT_NE(variants[1].tone_hz, variants[2].tone_hz);
  EXPECT_EQ(variants[0].tone_hz, variants[2].tone_hz);
  ASSERT_EQ(master.session_data.size(), 1u);
  EXPECT_EQ(master.session_data[0].at("DATA-ID"), "com.apple.hls.title");
  EXPECT_EQ(master.session_data[0].at("VALUE"), "Sonavire HLS Test Station");
}

TEST(HlsMaster, LeavesOutWhatTheConfigurationTurnsOff) {
  HlsStation station(
      {.format = HlsFormat::Mp3, .low_variant = false, .video_variant = false, .name_in_master = false});
  const ReadMaster master = ReadMasterPlaylist(Get(station.master_url()));
  ASSERT_EQ(master.variants.size(), 1u);
  EXPECT_EQ(master.variants[0].uri, "high/live.m3u8");
  EXPECT_EQ(master.variants[0].attributes.at("CODECS"), "mp4a.40.34");
  EXPECT_TRUE(master.session_data.empty());
  EXPECT_EQ(LoopbackFetchUrl(station.url("/low/live.m3u8")).status, 404);
  EXPECT_THROW(station.media_url("video"), std::out_of_range);
}

struct MediaCase {
  HlsFormat format;
  int version;
  const char* extension;
};

void PrintTo(const MediaCase& item, std::ostream* out) { *out << HlsFormatName(item.format); }

class HlsMediaPlaylistOf : public testing::TestWithParam<MediaCase> {};

TEST_P(HlsMediaPlaylistOf, IsALiveWindowOfEqualSegmentsFromTheFirstSequence) {
  const MediaCase& item = GetParam();
  HlsStation station({.format = item.format, .first_sequence = 4000});
  const FetchedResponse fetched = LoopbackFetchUrl(station.media_url());
  EXPECT_EQ(fetched.head.value("Content-Type"), "application/vnd.apple.mpegurl");
  const ReadMedia playlist = ReadMediaPlaylist(fetched.body);
  EXPECT_EQ(playlist.version, item.version);
  EXPECT_EQ(playlist.target_duration, 2);
  EXPECT_EQ(playlist.media_sequence, 4000);
  EXPECT_FALSE(playlist.endlist);
  EXPECT_TRUE(playlist.playlist_type.empty());
  EXPECT_FALSE(playlist.discontinuity_sequence);
  EXPECT_EQ(playlist.map_uri, item.format == HlsFormat::Fmp4 ? "init.mp4" : "");
  ASSERT_EQ(playlist.segments.size(), 6u);
  for (size_t index = 0; index < 6; ++index) {
    const ReadSegment& segment = playlist.segments[index];
    EXPECT_EQ(segment.uri, std::to_string(4000 + index) + item.extension);
    EXPECT_NEAR(segment.duration, station.segment_seconds(), 1e-5);
    EXPECT_TRUE(segment.key.empty());
    EXPECT_FALSE(segment.discontinuity);
  }
  // Whole codec frames, within a frame of the two seconds asked for.
  EXPECT_NEAR(station.segment_seconds(), 2.0, 1152.0 / 44100 / 2);
  EXPECT_EQ(station.window().first_sequence, 4000);
  EXPECT_EQ(station.window().last_sequence, 4005);
  EXPECT_DOUBLE_EQ(station.stream_time_of(4003), 3 * station.segment_seconds());
}

INSTANTIATE_TEST_SUITE_P(Formats, HlsMediaPlaylistOf,
                         testing::Values(MediaCase{HlsFormat::AacAdts, 3, ".aac"},
                                         MediaCase{HlsFormat::Mp3, 3, ".mp3"},
                                         MediaCase{HlsFormat::MpegTs, 3, ".ts"},
                                         MediaCase{HlsFormat::Fmp4, 6, ".m4s"}),
                         [](const testing::TestParamInfo<MediaCase>& info) {
                           return std::string(HlsFormatName(info.param.format));
                         });

class HlsFormatAudio : public testing::TestWithParam<HlsFormat> {};

// Ten half-second segments of a rising tone whose loop is three segments long: the window
// crosses three loop seams and nine segment boundaries. Decoded as one stream, they last
// exactly what EXTINF says, follow the station's pitch and nowhere break the sine; the
// same check finds the break when one segment is left out.
TEST_P(HlsFormatAudio, DecodesToOneUnbrokenToneAcrossSegmentsAndLoopSeams) {
  HlsStation station({.format = GetParam(),
                      .segment_seconds = 0.5,
                      .window_segments = 10,
                      .loop_segments = 3,
                      .rising_tone = true});
  const Rendition rendition = FetchRendition(station);
  ASSERT_EQ(rendition.segments.size(), 10u);

  const DecodedAudio audio = DecodeAudio(DecoderInput(rendition));
  EXPECT_EQ(audio.decode_errors, 0);
  EXPECT_EQ(audio.sample_rate, 44100);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_NEAR(audio.seconds(), 10 * station.segment_seconds(), 1e-9);
  ExpectPitchFollowsTheStation(audio, station, 3 * station.segment_seconds());
  const auto hz_at = [&](double seconds) { return station.tone_hz_at(seconds); };
  const Glitch click = WorstClick(audio, hz_at);
  EXPECT_LT(click.size, 0.02) << "at " << click.at_seconds << " s";
  const Glitch step = WorstPhaseStep(audio, hz_at);
  EXPECT_LT(step.size, 0.1) << "at " << step.at_seconds << " s";

  // Without segment 4 the pitch after it is that of a segment later.
  const DecodedAudio skipped = DecodeAudio(DecoderInput(rendition, 4));
  const double join = 4 * station.segment_seconds();
  const Glitch broken = WorstPhaseStep(skipped, [&](double seconds) {
    return station.tone_hz_at(seconds < join ? seconds : seconds + station.segment_seconds());
  });
  EXPECT_GT(broken.size, 0.5);
  EXPECT_NEAR(broken.at_seconds, join, 0.1);
}

// The station's own byte-exactness: segment 2 of a fresh station, segment 2 of the same
// station asked again, and segment 2 + loop of a longer window are the same audio.
TEST_P(HlsFormatAudio, ServesTheSameBytesForTheSameSegment) {
  const HlsConfig config{
      .format = GetParam(), .segment_seconds = 0.5, .window_segments = 8, .loop_segments = 3, .titles = {}};
  HlsStation first(config);
  HlsStation second(config);
  const Rendition one = FetchRendition(first);
  const Rendition two = FetchRendition(second);
  EXPECT_EQ(one.segments, two.segments);
  EXPECT_EQ(Get(ResolveUri(first.media_url(), one.playlist.segments[2].uri)), one.segments[2]);
  EXPECT_EQ(one.init, two.init);
  if (GetParam() == HlsFormat::AacAdts || GetParam() == HlsFormat::Mp3) {
    // Packed audio: the loop's audio repeats exactly; only the ID3 timestamp differs.
    const auto tag = ReadId3Tag(one.segments[2]);
    ASSERT_TRUE(tag);
    EXPECT_EQ(one.segments[2].substr(tag->size), one.segments[5].substr(tag->size));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HlsFormatAudio,
                         testing::Values(HlsFormat::AacAdts, HlsFormat::Mp3, HlsFormat::MpegTs,
                                         HlsFormat::Fmp4),
                         [](const testing::TestParamInfo<HlsFormat>& info) {
                           return std::string(HlsFormatName(info.param));
                         });

TEST(HlsAudio, TheLowVariantCarriesItsOwnToneAndTheVideoOneTheHighOnes) {
  HlsStation station({.segment_seconds = 0.5, .window_segments = 4});
  for (const HlsVariant& variant : station.variants()) {
    const DecodedAudio audio = DecodeAudio(DecoderInput(FetchRendition(station, variant.name)));
    const size_t middle = audio.frames() / 2;
    EXPECT_NEAR(DominantFrequency(&audio.samples[middle * 2], 8192, 2, audio.sample_rate), variant.tone_hz,
                1.0)
        << variant.name;
    EXPECT_NEAR(variant.tone_hz, variant.name == "low" ? 660.0 : 440.0, 0.1);
  }
}

TEST(HlsAudio, EncodesAt48kHzWhenAsked) {
  HlsStation station(
      {.format = HlsFormat::Fmp4, .segment_seconds = 0.5, .window_segments = 3, .sample_rate = 48000});
  const DecodedAudio audio = DecodeAudio(DecoderInput(FetchRendition(station)));
  EXPECT_EQ(audio.sample_rate, 48000);
  EXPECT_NEAR(station.segment_seconds(), 0.5, 1024.0 / 48000 / 2);
  EXPECT_NEAR(audio.seconds(), 3 * station.segment_seconds(), 1e-9);
}

// ID3 text frames: encoding byte, then the text.
std::string TextOf(const std::optional<std::string>& body, char* encoding = nullptr) {
  if (!body || body->empty()) return "<none>";
  if (encoding != nullptr) *encoding = body->front();
  return body->substr(1);
}

uint64_t TimestampOf(const ReadId3& tag) {
  for (const ReadId3Frame& frame : tag.frames) {
    if (frame.id != "PRIV" || !frame.body.starts_with(kTimestampOwner)) continue;
    const std::string_view data = std::string_view(frame.body).substr(kTimestampOwner.size() + 1);
    uint64_t value = 0;
    for (const char byte : data) value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
  }
  return UINT64_MAX;
}

// The title a tag carries, read as its style writes it.
std::string TitleOf(const ReadId3& tag, Id3TitleStyle style) {
  switch (style) {
    case Id3TitleStyle::TitleAndArtist: {
      const std::string title = TextOf(Id3FrameBody(tag, "TIT2"));
      const auto artist = Id3FrameBody(tag, "TPE1");
      return artist ? TextOf(artist) + " - " + title : title;
    }
    case Id3TitleStyle::TxxxStreamTitle: {
      const std::string body = TextOf(Id3FrameBody(tag, "TXXX"));
      const size_t nul = body.find('\0');
      if (nul == std::string::npos || body.substr(0, nul) != "StreamTitle") return "<bad TXXX>";
      return body.substr(nul + 1);
    }
    case Id3TitleStyle::PrivStreamTitle: {
      const auto body = Id3FrameBody(tag, "PRIV");  // the timestamp comes first
      for (const ReadId3Frame& frame : tag.frames) {
        if (frame.id == "PRIV" && frame.body.starts_with(std::string("StreamTitle") + '\0')) {
          const std::string text = frame.body.substr(12);
          if (!text.starts_with("StreamTitle='") || !text.ends_with("';")) return "<bad PRIV>";
          return text.substr(13, text.size() - 15);
        }
      }
      return body ? "<no title PRIV>" : "<none>";
    }
  }
  return {};
}

struct PackedTitleCase {
  HlsFormat format;
  Id3TitleStyle style;
  const char* label;
};

void PrintTo(const PackedTitleCase& item, std::ostream* out) { *out << item.label; }

class HlsPackedTitles : public testing::TestWithParam<PackedTitleCase> {};

// Every packed-audio segment starts with one ID3v2.4 tag: the PRIV timestamp of its first
// sample and the title in force then, in the configured style. Titles change every second
// of stream time, so the window of half-second segments sees all four, the Latin-1 one
// included (sent with encoding 0).
TEST_P(HlsPackedTitles, EachSegmentStartsWithItsTimestampAndTitle) {
  const PackedTitleCase& item = GetParam();
  HlsStation station({.format = item.format,
                      .segment_seconds = 0.5,
                      .window_segments = 8,
                      .title_period_seconds = 1.0,
                      .title_style = item.style});
  const Rendition rendition = FetchRendition(station);
  ASSERT_EQ(rendition.segments.size(), 8u);
  std::set<std::string> titles;
  for (size_t index = 0; index < rendition.segments.size(); ++index) {
    const auto tag = ReadId3Tag(rendition.segments[index]);
    ASSERT_TRUE(tag) << index;
    EXPECT_EQ(tag->major_version, 4);
    const double start = station.stream_time_of(rendition.playlist.segments[index].sequence);
    EXPECT_EQ(TimestampOf(*tag), static_cast<uint64_t>(std::llround(start * 90000)) + 900000) << index;
    const std::string title = TitleOf(*tag, item.style);
    EXPECT_EQ(title, station.title_at(start)) << index;
    titles.insert(title);
    // Only the tag: the audio follows it at once.
    EXPECT_FALSE(ReadId3Tag(std::string_view(rendition.segments[index]).substr(tag->size)));
  }
  EXPECT_EQ(titles.size(), 4u);
  if (item.style == Id3TitleStyle::TitleAndArtist) {
    char encoding = 'x';
    const auto last = ReadId3Tag(rendition.segments[7]);  // "Tone - Caf\xE9", Latin-1
    EXPECT_EQ(TextOf(Id3FrameBody(*last, "TIT2"), &encoding), "Caf\xE9");
    EXPECT_EQ(encoding, '\0');
    const auto utf8 = ReadId3Tag(rendition.segments[5]);  // "Tone - Caf\xC3\xA9"
    EXPECT_EQ(TextOf(Id3FrameBody(*utf8, "TIT2"), &encoding), "Caf\xC3\xA9");
    EXPECT_EQ(encoding, '\x03');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, HlsPackedTitles,
    testing::Values(PackedTitleCase{HlsFormat::AacAdts, Id3TitleStyle::TitleAndArtist, "AacArtistTitle"},
                    PackedTitleCase{HlsFormat::AacAdts, Id3TitleStyle::TxxxStreamTitle, "AacTxxx"},
                    PackedTitleCase{HlsFormat::Mp3, Id3TitleStyle::PrivStreamTitle, "Mp3Priv"},
                    PackedTitleCase{HlsFormat::Mp3, Id3TitleStyle::TitleAndArtist, "Mp3ArtistTitle"}),
    [](const testing::TestParamInfo<PackedTitleCase>& info) { return std::string(info.param.label); });

// The streams and packets FFmpeg's demuxer finds in MPEG-TS bytes.
struct DemuxedTs {
  AVCodecID audio_codec = AV_CODEC_ID_NONE;
  AVCodecID data_codec = AV_CODEC_ID_NONE;
  uint32_t data_tag = 0;
  std::vector<int64_t> audio_pts;  // 90 kHz
};

struct MemoryRead {
  std::string_view bytes;
  static int Read(void* opaque, uint8_t* data, int size) {
    auto& self = *static_cast<MemoryRead*>(opaque);
    const size_t count = std::min(self.bytes.size(), static_cast<size_t>(size));
    if (count == 0) return AVERROR_EOF;
    std::memcpy(data, self.bytes.data(), count);
    self.bytes.remove_prefix(count);
    return static_cast<int>(count);
  }
};

DemuxedTs DemuxTs(std::string_view bytes) {
  DemuxedTs result;
  MemoryRead reader{bytes};
  IoContextPtr io = MakeReadingIo(&reader, &MemoryRead::Read);
  AVFormatContext* raw = avformat_alloc_context();
  raw->pb = io.get();
  if (avformat_open_input(&raw, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
    ADD_FAILURE() << "not MPEG-TS";
    return result;
  }
  InputFormatPtr format(raw);
  avformat_find_stream_info(format.get(), nullptr);
  for (unsigned index = 0; index < format->nb_streams; ++index) {
    const AVCodecParameters& codec = *format->streams[index]->codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO) result.audio_codec = codec.codec_id;
    if (codec.codec_type == AVMEDIA_TYPE_DATA) {
      result.data_codec = codec.codec_id;
      result.data_tag = codec.codec_tag;
    }
  }
  PacketPtr packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const AVCodecParameters& codec = *format->streams[packet->stream_index]->codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO) result.audio_pts.push_back(packet->pts);
    av_packet_unref(packet.get());
  }
  return result;
}

// MPEG-TS: every segment starts with its PAT and PMT; the PMT lists AAC (0x0F) and a
// timed-ID3 stream (stream_type 0x15 with the "ID3 " metadata descriptor, which FFmpeg
// reports as timed_id3), whose PES (stream_id 0xBD, the tag right after the PES header)
// carry a tag at every segment's first PTS and at every title change, each naming the
// title in force at its PTS; the audio's PTS run on unbroken across segments from the 10 s
// base.
//
// (FFmpeg 5.1's demuxer hands these tags on without their first 5 bytes, as if each began
// with a metadata AU cell header, so the tags here are read from the TS directly.)
TEST(HlsTsTitles, TravelAsTimedId3BesideTheAudio) {
  HlsStation station({.format = HlsFormat::MpegTs,
                      .segment_seconds = 0.5,
                      .window_segments = 6,
                      .title_period_seconds = 0.75});
  const Rendition rendition = FetchRendition(station);
  for (const std::string& segment : rendition.segments) {
    const ReadTs ts = ReadTransportStream(segment);
    EXPECT_TRUE(ts.well_formed);
    const auto pat = std::find(ts.pids.begin(), ts.pids.end(), 0);
    const auto first_pes =
        std::find_if(ts.pids.begin(), ts.pids.end(), [](int pid) { return pid >= 0x20 && pid < 0x1000; });
    EXPECT_LT(pat, first_pes);
  }
  const ReadTs ts = ReadTransportStream(DecoderInput(rendition));
  ASSERT_EQ(ts.streams.size(), 2u);
  EXPECT_EQ(ts.streams[0].stream_type, 0x0F);
  EXPECT_EQ(ts.streams[1].stream_type, 0x15);
  EXPECT_NE(ts.streams[1].descriptors.find("ID3 "), std::string::npos);
  EXPECT_EQ(ts.streams[1].descriptors[0], 0x26);  // metadata_descriptor

  std::vector<double> tag_times;
  for (const ReadPes& pes : ts.pes.at(ts.streams[1].pid)) {
    EXPECT_EQ(pes.stream_id, 0xBD);
    ASSERT_TRUE(pes.pts);
    const auto tag = ReadId3Tag(pes.payload);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->size, pes.payload.size());
    const double seconds = static_cast<double>(*pes.pts - 900000) / 90000;
    EXPECT_EQ(TitleOf(*tag, Id3TitleStyle::TitleAndArtist), station.title_at(seconds + 1e-3)) << seconds;
    tag_times.push_back(seconds);
  }
  // Six segment starts, and the changes at 0.75, 1.5, 2.25 and 3.0 (the window ends at 3.065).
  std::vector<double> expected;
  for (int index = 0; index < 6; ++index) expected.push_back(index * station.segment_seconds());
  for (const double change : {0.75, 1.5, 2.25, 3.0}) expected.push_back(change);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(tag_times.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    EXPECT_NEAR(tag_times[index], expected[index], 1.0 / 44100 + 1.0 / 90000) << index;
  }

  const DemuxedTs demuxed = DemuxTs(DecoderInput(rendition));
  EXPECT_EQ(demuxed.audio_codec, AV_CODEC_ID_AAC);
  EXPECT_EQ(demuxed.data_codec, AV_CODEC_ID_TIMED_ID3);
  EXPECT_EQ(demuxed.data_tag, MKTAG('I', 'D', '3', ' '));
  const double frame_ticks = 1024 * 90000 / 44100.0;
  ASSERT_EQ(demuxed.audio_pts.size(), 6u * 22);
  for (size_t index = 0; index < demuxed.audio_pts.size(); ++index) {
    EXPECT_EQ(demuxed.audio_pts[index], 900000 + std::llround(index * frame_ticks)) << index;
  }
}

// The boxes at the top level of fMP4 bytes: type and whole box.
std::vector<std::pair<std::string, std::string_view>> TopBoxes(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string_view>> boxes;
  while (bytes.size() >= 8) {
    uint32_t size = 0;
    for (int index = 0; index < 4; ++index) size = (size << 8) | static_cast<unsigned char>(bytes[index]);
    if (size < 8 || size > bytes.size()) break;
    boxes.emplace_back(std::string(bytes.substr(4, 4)), bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return boxes;
}

uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

// fMP4: the init segment is ftyp and moov; each media segment is emsg boxes (ID3 scheme,
// the title in force at their presentation time) and one moof and mdat whose tfdt counts
// the samples before it.
TEST(HlsFmp4Titles, TravelInEmsgBoxesBeforeEachFragment) {
  HlsStation station({.format = HlsFormat::Fmp4,
                      .segment_seconds = 0.5,
                      .window_segments = 4,
                      .title_period_seconds = 0.75});
  const Rendition rendition = FetchRendition(station);
  const auto init = TopBoxes(rendition.init);
  ASSERT_EQ(init.size(), 2u);
  EXPECT_EQ(init[0].first, "ftyp");
  EXPECT_EQ(init[1].first, "moov");
  int emsg_count = 0;
  for (size_t index = 0; index < rendition.segments.size(); ++index) {
    const auto boxes = TopBoxes(rendition.segments[index]);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[boxes.size() - 2].first, "moof");
    EXPECT_EQ(boxes.back().first, "mdat");
    const std::string_view moof = boxes[boxes.size() - 2].second;
    const size_t tfdt = moof.find("tfdt");
    ASSERT_NE(tfdt, std::string_view::npos);
    EXPECT_EQ(moof[tfdt + 4], 1);  // version 1: 64-bit time
    EXPECT_EQ(BigEndian(moof.substr(tfdt + 8, 8)), index * 22 * 1024) << index;
    for (size_t box = 0; box + 2 < boxes.size(); ++box) {
      ASSERT_EQ(boxes[box].first, "emsg");
      const std::string_view emsg = boxes[box].second;
      EXPECT_EQ(emsg[8], 1);  // version 1
      const uint64_t timescale = BigEndian(emsg.substr(12, 4));
      const uint64_t time = BigEndian(emsg.substr(16, 8));
      EXPECT_EQ(timescale, 44100u);
      std::string_view rest = emsg.substr(32);
      EXPECT_TRUE(rest.starts_with(kEmsgId3Scheme));
      rest.remove_prefix(kEmsgId3Scheme.size() + 2);  // the scheme's NUL, an empty value
      const auto tag = ReadId3Tag(rest);
      ASSERT_TRUE(tag);
      const double seconds = static_cast<double>(time) / 44100;
      EXPECT_EQ(TitleOf(*tag, Id3TitleStyle::TitleAndArtist), station.title_at(seconds + 1e-3));
      if (box == 0) {
        EXPECT_EQ(time, index * 22 * 1024);
      }
      ++emsg_count;
    }
  }
  EXPECT_EQ(emsg_count, 4 + 2);  // four segment starts, changes at 0.75 and 1.5
}

// Half-second segments: 1.3 s later the window has moved on by as many segments as the
// time the station has been up says (bounded from both sides, so a slow machine cannot
// make it flaky); what slid out is still served for a window's length, what has not been
// made yet is 404.
TEST(HlsLive, TheWindowSlidesInRealTime) {
  using Clock = std::chrono::steady_clock;
  const auto before_start = Clock::now();
  HlsStation station({.segment_seconds = 0.5, .window_segments = 4, .first_sequence = 100});
  const auto after_start = Clock::now();
  const ReadMedia before = ReadMediaPlaylist(Get(station.media_url()));
  auto moved = [&](Clock::time_point from, Clock::time_point to) {
    return static_cast<int64_t>(std::chrono::duration<double>(to - from).count() / station.segment_seconds());
  };
  EXPECT_GE(before.media_sequence, 100);
  EXPECT_LE(before.media_sequence, 100 + moved(before_start, Clock::now()));
  const int64_t future = before.segments.back().sequence + 3;  // 1.5 s away
  EXPECT_EQ(LoopbackFetchUrl(station.url("/high/" + std::to_string(future) + ".aac")).status, 404);
  // The station's own clock is what is tested: only letting real time go by moves it.
  std::this_thread::sleep_for(1300ms);
  const auto asked = Clock::now();
  const ReadMedia after = ReadMediaPlaylist(Get(station.media_url()));
  const auto answered = Clock::now();
  EXPECT_GE(after.media_sequence, 100 + moved(after_start, asked));
  EXPECT_LE(after.media_sequence, 100 + moved(before_start, answered));
  EXPECT_GE(after.media_sequence, 102);
  ASSERT_EQ(after.segments.size(), 4u);
  EXPECT_EQ(after.segments.front().sequence, after.media_sequence);
  EXPECT_EQ(after.segments.back().sequence, after.media_sequence + 3);
  EXPECT_GE(station.window().first_sequence, after.media_sequence);
  EXPECT_EQ(LoopbackFetchUrl(station.url("/high/100.aac")).status, 200);
  EXPECT_EQ(LoopbackFetchUrl(station.url("/high/99.aac")).status, 404);
}

TEST(HlsVod, ListsEverySegmentWithAnEndAndServesThemAll) {
  HlsStation station({.format = HlsFormat::MpegTs, .segment_seconds = 0.5, .vod = true, .vod_segments = 12});
  const Rendition rendition = FetchRendition(station);
  EXPECT_EQ(rendition.playlist.playlist_type, "VOD");
  EXPECT_TRUE(rendition.playlist.endlist);
  EXPECT_TRUE(rendition.playlist_text.ends_with("#EXT-X-ENDLIST\n"));
  ASSERT_EQ(rendition.segments.size(), 12u);
  EXPECT_NEAR(DecodeAudio(DecoderInput(rendition)).seconds(), 12 * station.segment_seconds(), 1e-9);
  EXPECT_EQ(LoopbackFetchUrl(station.url("/high/12.ts")).status, 404);
}

// Every third segment starts a new run: a DISCONTINUITY before it (none before the first
// one listed, which DISCONTINUITY-SEQUENCE counts instead), and timestamps from the base
// again; the audio still decodes as one tone.
TEST(HlsDiscontinuity, MarksEachNewRunWhoseTimestampsStartAgain) {
  HlsStation station({.segment_seconds = 0.5, .window_segments = 7, .discontinuity_every = 3});
  ASSERT_TRUE(Eventually([&] { return station.window().first_sequence >= 1; }, 5s));  // segment 0 slid out
  const Rendition rendition = FetchRendition(station);
  const ReadMedia& playlist = rendition.playlist;
  ASSERT_GE(playlist.media_sequence, 1);
  EXPECT_EQ(playlist.discontinuity_sequence, playlist.media_sequence / 3);
  for (size_t index = 0; index < playlist.segments.size(); ++index) {
    const int64_t sequence = playlist.segments[index].sequence;
    EXPECT_EQ(playlist.segments[index].discontinuity, index > 0 && sequence % 3 == 0) << sequence;
    const auto tag = ReadId3Tag(rendition.segments[index]);
    ASSERT_TRUE(tag);
    EXPECT_EQ(TimestampOf(*tag),
              900000 + static_cast<uint64_t>(std::llround((sequence % 3) * 22 * 1024 * 90000.0 / 44100)))
        << sequence;
  }
  const DecodedAudio audio = DecodeAudio(DecoderInput(rendition));
  EXPECT_NEAR(audio.seconds(), 7 * station.segment_seconds(), 1e-9);
  const auto hz_at = [&](double seconds) { return station.tone_hz_at(seconds); };
  EXPECT_LT(WorstClick(audio, hz_at).size, 0.02);
  EXPECT_LT(WorstPhaseStep(audio, hz_at).size, 0.1);
}

TEST(HlsDiscontinuity, StartsANewMuxerForMpegTsAndFmp4) {
  for (const HlsFormat format : {HlsFormat::MpegTs, HlsFormat::Fmp4}) {
    HlsStation station(
        {.format = format, .segment_seconds = 0.5, .window_segments = 5, .discontinuity_every = 2});
    const Rendition rendition = FetchRendition(station);
    if (format == HlsFormat::MpegTs) {
      EXPECT_EQ(DemuxTs(rendition.segments[2]).audio_pts.front(), 900000);
      EXPECT_EQ(DemuxTs(rendition.segments[3]).audio_pts.front(),
                900000 + std::llround(22 * 1024 * 90000 / 44100.0));
    } else {
      std::string_view moof;
      for (const auto& [type, box] : TopBoxes(rendition.segments[4])) {
        if (type == "moof") moof = box;
      }
      EXPECT_EQ(BigEndian(moof.substr(moof.find("tfdt") + 8, 8)), 0u);
    }
    EXPECT_TRUE(rendition.playlist.segments[2].discontinuity);
    EXPECT_TRUE(rendition.playlist.segments[4].discontinuity);
    EXPECT_FALSE(rendition.playlist.segments[3].discontinuity);
  }
}

TEST(HlsConfiguration, RefusesSettingsOutOfRange) {
  const std::vector<HlsConfig> refused = {
      {.segment_seconds = 0},      {.segment_seconds = 61},
      {.window_segments = 0},      {.first_sequence = -1},
      {.loop_segments = -1},       {.vod_segments = 0},
      {.discontinuity_every = -2}, {.segment_faults = {{.sequence = 1, .status = 200}}},
  };
  for (const HlsConfig& config : refused) EXPECT_THROW(HlsStation{config}, std::invalid_argument);
  EXPECT_EQ(HlsFormatFromName("fmp4"), HlsFormat::Fmp4);
  EXPECT_EQ(HlsFormatName(HlsFormat::MpegTs), "ts");
  EXPECT_FALSE(HlsFormatFromName("flac"));
}

}  // namespace
}  // namespace sonavire::test
