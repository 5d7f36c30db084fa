// What the station records of each connection (the title marks and the audio it sent)
// against what a plain client sees, and the tones that follow the titles.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio_decoder.h"
#include "loopback_client.h"
#include "test_station.h"
#include "tone_changes.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s;

// The title blocks as a client that de-interleaves the body sees them.
std::vector<TitleMark> MarksSeen(const IcyBody& body, int64_t metaint) {
  std::vector<TitleMark> marks;
  for (size_t index = 0; index < body.blocks.size(); ++index) {
    const IcyBlock& block = body.blocks[index];
    if (!block.complete || block.length_byte == 0) continue;
    const std::optional<std::string> title = StreamTitleOf(block.payload);
    marks.push_back({title.value_or("?"), static_cast<int64_t>(index + 1) * metaint});
  }
  return marks;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The station's record starts with what the client got: it may have sent more than the
// client read before leaving.
void ExpectRecordStartsWith(const TestStation& station, int connection, const IcyBody& body,
                            int64_t metaint) {
  const std::vector<TitleMark> seen = MarksSeen(body, metaint);
  const std::vector<TitleMark> marks = station.TitleMarks(connection);
  ASSERT_GE(marks.size(), seen.size());
  EXPECT_EQ(std::vector<TitleMark>(marks.begin(), marks.begin() + static_cast<long>(seen.size())), seen);
  std::vector<uint8_t> sent = station.SentAudio(connection);
  ASSERT_GE(sent.size(), body.audio.size());
  sent.resize(body.audio.size());
  EXPECT_EQ(sent, Bytes(body.audio)) << "connection " << connection;
}

struct RecordCase {
  const char* label;
  bool paced;
  std::vector<double> title_tones;
};

void PrintTo(const RecordCase& record, std::ostream* out) { *out << record.label; }

class SentRecord : public testing::TestWithParam<RecordCase> {};

// Two connections (the first dropped after 1.5 s of audio): each record is its own, and
// it starts with exactly what the client de-interleaved, marks and audio.
TEST_P(SentRecord, MarksAndAudioAreWhatTheClientReceived) {
  const RecordCase& record = GetParam();
  StationConfig config;
  config.metaint = 2000;
  config.paced = record.paced;
  config.burst_seconds = 0.5;
  config.title_period_seconds = record.paced ? 0.3 : 0.4;
  config.title_tones = record.title_tones;
  config.drop_after_seconds = 1.5;
  TestStation station(config);
  EXPECT_TRUE(station.TitleMarks(1).empty());

  for (int connection = 1; connection <= 2; ++connection) {
    LoopbackClient client(station.port());
    client.send_request();
    if (connection == 1) {
      ASSERT_TRUE(client.read_to_close(kPatience));
    } else {
      client.read_body(20'000, kPatience);
    }
    const IcyBody body = SplitIcyBody(client.body(), config.metaint);
    const std::vector<TitleMark> seen = MarksSeen(body, config.metaint);
    ASSERT_GE(seen.size(), 3u) << "connection " << connection;
    EXPECT_EQ(seen.front(), (TitleMark{config.titles.front(), config.metaint}));
    if (connection == 1) {
      // Dropped: the station sent nothing the client did not get.
      EXPECT_EQ(station.TitleMarks(1), seen);
      EXPECT_EQ(station.SentAudio(1), Bytes(body.audio));
    }
    ExpectRecordStartsWith(station, connection, body, config.metaint);
  }
  EXPECT_TRUE(station.TitleMarks(3).empty());
  EXPECT_TRUE(station.SentAudio(3).empty());
}

INSTANTIATE_TEST_SUITE_P(Titles, SentRecord,
                         testing::Values(RecordCase{"ByTheClock", true, {}},
                                         RecordCase{"ByStreamTimeWithTones", false, {440, 880}}),
                         [](const testing::TestParamInfo<RecordCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(SentRecord, KeepsOnlyTheFirstBytesAskedForButEveryMark) {
  StationConfig config;
  config.paced = false;
  config.metaint = 1000;
  config.titles = {"One", "Two"};
  config.title_tones = {500};
  config.title_period_seconds = 0.2;
  config.record_audio_bytes = 5000;
  TestStation station(config);
  LoopbackClient client(station.port());
  client.send_request();
  client.read_body(50'000, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), config.metaint);
  EXPECT_EQ(station.SentAudio(1), Bytes(body.audio.substr(0, 5000)));
  const std::vector<TitleMark> seen = MarksSeen(body, config.metaint);
  ASSERT_GE(seen.size(), 8u);
  EXPECT_EQ(seen[1].title, "Two");
  const std::vector<TitleMark> marks = station.TitleMarks(1);
  ASSERT_GE(marks.size(), seen.size());
  EXPECT_EQ(std::vector<TitleMark>(marks.begin(), marks.begin() + static_cast<long>(seen.size())), seen);
}

// Where each codec frame (MP3, ADTS) or Ogg page starts, in bytes, with the decoded sample
// it starts at.
struct FrameStart {
  int64_t offset = 0;
  int64_t sample = 0;
};

std::vector<FrameStart> FrameStarts(Codec codec, const std::string& audio) {
  std::vector<FrameStart> starts;
  const auto* bytes = reinterpret_cast<const uint8_t*>(audio.data());
  const size_t size = audio.size();
  size_t at = 0;
  int64_t sample = 0;
  while (at + 27 < size) {
    starts.push_back({static_cast<int64_t>(at), sample});
    size_t length = 0;
    if (codec == Codec::Mp3) {
      // MPEG-1 layer III: 144 * bit rate / sample rate, plus the padding byte.
      static constexpr int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
      static constexpr int kRates[4] = {44100, 48000, 32000, 0};
      if (bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) break;
      const int kbps = kKbps[bytes[at + 2] >> 4];
      const int rate = kRates[(bytes[at + 2] >> 2) & 3];
      if (kbps == 0 || rate == 0) break;
      length = static_cast<size_t>(144 * kbps * 1000 / rate + ((bytes[at + 2] >> 1) & 1));
      sample += 1152;
    } else if (codec == Codec::AacAdts) {
      if (bytes[at] != 0xFF || (bytes[at + 1] & 0xF0) != 0xF0) break;
      length = ((bytes[at + 3] & 3u) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5);
      sample += 1024;
    } else {
      if (audio.compare(at, 4, "OggS") != 0) break;
      const size_t segments = bytes[at + 26];
      length = 27 + segments;
      for (size_t index = 0; index < segments && at + 27 + index < size; ++index) {
        length += bytes[at + 27 + index];
      }
      int64_t granule = 0;
      for (int index = 7; index >= 0; --index) granule = granule << 8 | bytes[at + 6 + index];
      if (granule > 0) sample = granule;
    }
    if (length == 0) break;
    at += length;
  }
  return starts;
}

// The decoded sample where the first frame (or page) that starts at or after `offset`
// begins.
int64_t SampleAfter(const std::vector<FrameStart>& starts, int64_t offset) {
  for (const FrameStart& start : starts) {
    if (start.offset >= offset) return start.sample;
  }
  return -1;
}

struct ToneCase {
  Codec codec;
  double tolerance_ms;
  size_t bytes_per_second;  // what the encoder makes of the tones, about
};

void PrintTo(const ToneCase& tone, std::ostream* out) { *out << CodecName(tone.codec); }

class TitleTones : public testing::TestWithParam<ToneCase> {};

// Title A at 440 Hz, B at 880 Hz, every 1.5 s of stream time: the decoded stream changes
// tone where the frame after each title block begins, and to that title's tone.
TEST_P(TitleTones, TheToneChangesWhereTheFirstAudioAfterTheBlockBegins) {
  const ToneCase& tone = GetParam();
  StationConfig config;
  config.codec = tone.codec;
  config.paced = false;
  config.titles = {"Tone - A", "Tone - B"};
  config.title_tones = {440, 880};
  config.title_period_seconds = 1.5;
  config.metaint = 2000;
  TestStation station(config);
  LoopbackClient client(station.port());
  client.send_request();
  client.read_body(tone.bytes_per_second * 10, kPatience);  // 10 s
  const IcyBody body = SplitIcyBody(client.body(), config.metaint);
  const std::vector<TitleMark> marks = MarksSeen(body, config.metaint);
  ASSERT_GE(marks.size(), 6u);

  const DecodedAudio decoded = DecodeAudio(body.audio);
  ASSERT_EQ(decoded.sample_rate, 44100);
  const std::vector<float> mono = MixToMono(decoded.samples, decoded.channels);
  const std::vector<ToneChange> changes = FindToneChanges(mono, decoded.sample_rate, 440, 880);
  const std::vector<FrameStart> starts = FrameStarts(tone.codec, body.audio);
  // Every title after the first, whose audio decoded whole, changed the tone there.
  size_t checked = 0;
  for (size_t index = 1; index < marks.size(); ++index) {
    const int64_t sample = SampleAfter(starts, marks[index].audio_offset);
    if (sample < 0 || sample + decoded.sample_rate / 4 > static_cast<int64_t>(mono.size())) break;
    ASSERT_EQ(marks[index].title, config.titles[index % 2]);
    const double due = static_cast<double>(index) * config.title_period_seconds;
    EXPECT_GE(static_cast<double>(sample) / 44100, due - tone.tolerance_ms / 1000)
        << "title " << index << " came early";
    // A title waits for the first block after it is due.
    const double block_seconds = 2000.0 / tone.bytes_per_second;
    EXPECT_LE(static_cast<double>(sample) / 44100, due + block_seconds + 0.05)
        << "title " << index << " came late";
    ASSERT_GE(changes.size(), index) << "no tone change for title " << index;
    const ToneChange& change = changes[index - 1];
    EXPECT_EQ(change.to_hz, index % 2 == 0 ? 440.0 : 880.0);
    const double off_ms = (change.at_frame - static_cast<double>(sample)) * 1000.0 / 44100;
    std::printf("%s title %zu at %.3f s: tone change %+.1f ms from the frame after its block\n",
                std::string(CodecName(tone.codec)).c_str(), index, static_cast<double>(sample) / 44100,
                off_ms);
    EXPECT_LE(std::abs(off_ms), tone.tolerance_ms) << "title " << index;
    ++checked;
  }
  EXPECT_GE(checked, 5u);
  EXPECT_LE(changes.size(), checked + 1) << "a tone change without a title";
}

INSTANTIATE_TEST_SUITE_P(Codecs, TitleTones,
                         // Vorbis spends far fewer bits on a sine than it was asked to, and
                         // its bytes leave in pages of about 120 ms.
                         testing::Values(ToneCase{Codec::Mp3, 15, 16000}, ToneCase{Codec::AacAdts, 15, 16000},
                                         ToneCase{Codec::OggVorbis, 130, 2900}),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                           return std::string(CodecName(info.param.codec));
                         });

}  // namespace
}  // namespace sonavire::test
