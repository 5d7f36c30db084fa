// The station as a plain socket client sees it: response heads, metadata framing, the
// audio itself, pacing, and how the station lives and dies with clients attached.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_decoder.h"
#include "loopback_client.h"
#include "test_station.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 10s;  // upper bound for things that should take milliseconds

// The length is passed explicitly because encoded audio may contain zero bytes.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Every 2048-frame window between the first and last quarter second carries the tone at
// about -6 dBFS (RMS 0.354): no gaps, no restarts, no garbage where pieces meet.
void ExpectSteadyTone(const DecodedAudio& audio) {
  constexpr size_t kWindow = 2048;
  // At 44100 Hz this is 11025 frames. It leaves out the encoder's start-up and the end of the
  // audio, where the last frame may be cut off.
  const auto margin = static_cast<size_t>(audio.sample_rate / 4);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_GT(audio.frames(), 2 * margin + kWindow);
  int bad_windows = 0;
  // Windows follow one another without overlap, and the condition keeps the last margin untouched.
  for (size_t start = margin; start + kWindow + margin <= audio.frames(); start += kWindow) {
    double sum = 0.0;
    // Samples are interleaved, so this range covers every channel of the window and gives one RMS
    // for them together.
    for (size_t index = start * audio.channels; index < (start + kWindow) * audio.channels; ++index) {
      sum += double{audio.samples[index]} * audio.samples[index];
    }
    const double rms = std::sqrt(sum / static_cast<double>(kWindow * audio.channels));
    // A full-scale-half sine has RMS 0.5 / sqrt(2) = 0.354, and the band leaves room for coding
    // loss. A window that is more than half silent falls under 0.25, since 0.354 * sqrt(0.5) is
    // 0.25.
    if (rms < 0.25 || rms > 0.45) {
      ++bad_windows;
      ADD_FAILURE() << "window at " << static_cast<double>(start) / audio.sample_rate << " s has RMS " << rms;
      // Six reports are enough to show the pattern; a wholly broken stream would otherwise fail
      // for every window.
      if (bad_windows > 5) return;
    }
  }
}

// One combination of the station's status line style and the client's wish for metadata, with the
// status line that must come back.
struct HeadCase {
  const char* label;
  bool icy_status_line;
  bool ask_metadata;
  const char* status_line;
};

// googletest finds this overload by the argument's type and prints the label instead of the
// struct's raw bytes.
void PrintTo(const HeadCase& style, std::ostream* out) { *out << style.label; }

class ResponseHeadStyle : public testing::TestWithParam<HeadCase> {};

TEST_P(ResponseHeadStyle, CarriesTheStationHeadersAndMetaintOnlyWhenAsked) {
  const HeadCase& style = GetParam();
  StationConfig config;
  config.icy_status_line = style.icy_status_line;
  // The semicolon and the ampersand here and in the genre must arrive unchanged, without quoting
  // or escaping.
  config.name = "Loopback; FM";
  config.genre = "Sine & Cosine";
  config.bitrate_kbps = 96;
  config.metaint = 4000;
  config.extra_headers = {{"icy-url", "http://example.invalid/"}, {"X-Note", "a; b; c"}};
  TestStation station(config);

  LoopbackClient client(station.port());
  client.send_request("/stream", style.ask_metadata);
  ASSERT_TRUE(client.read_head(kPatience));
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.status_line, style.status_line);
  EXPECT_EQ(head.value("Content-Type"), "audio/mpeg");
  EXPECT_EQ(head.value("icy-name"), "Loopback; FM");
  EXPECT_EQ(head.value("icy-genre"), "Sine & Cosine");
  EXPECT_EQ(head.value("icy-br"), "96");
  EXPECT_EQ(head.value("icy-pub"), "1");
  EXPECT_EQ(head.value("icy-url"), "http://example.invalid/");
  EXPECT_EQ(head.value("X-Note"), "a; b; c");
  if (style.ask_metadata) {
    // Compares the whole list of values, so a header sent twice fails as well.
    EXPECT_EQ(head.values("icy-metaint"), std::vector<std::string>{"4000"});
  } else {
    EXPECT_TRUE(head.values("icy-metaint").empty());
  }

  // The head has already been read, so the station must have taken in the request by now.
  const std::vector<std::string> requests = station.received_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /stream HTTP/1.0\r\n"));
  // Compares two booleans, so the header has to be there when asked for and absent when not.
  EXPECT_EQ(requests[0].find("Icy-MetaData: 1") != std::string::npos, style.ask_metadata);
  EXPECT_EQ(station.connections(), 1);
}

// The four rows cross the two switches; the expected status line depends on the first one only.
INSTANTIATE_TEST_SUITE_P(Styles, ResponseHeadStyle,
                         testing::Values(HeadCase{"Icy", true, true, "ICY 200 OK"},
                                         HeadCase{"IcyNoMetadata", true, false, "ICY 200 OK"},
                                         HeadCase{"Http10", false, true, "HTTP/1.0 200 OK"},
                                         HeadCase{"Http10NoMetadata", false, false, "HTTP/1.0 200 OK"}),
                         [](const testing::TestParamInfo<HeadCase>& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, so the labels have no spaces.
                           return std::string(info.param.label);
                         });

TEST(Request, MetadataHeaderNameIsCaseInsensitive) {
  TestStation station;
  LoopbackClient client(station.port());
  // Both the lower-case name and the missing space after the colon are part of the test. The value
  // 8192 is the interval of a station whose config leaves metaint alone.
  client.send_raw("GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nicy-metadata:1\r\n\r\n");
  ASSERT_TRUE(client.read_head(kPatience));
  EXPECT_EQ(ParseResponseHead(client.head()).value("icy-metaint"), "8192");
}

// One codec with the tone to encode and what the client should see: the content type, the icy-br
// header and the sample rate after decoding. Opus decodes at 48000 Hz, the others here at 44100.
struct CodecCase {
  Codec codec;
  double tone_hz;
  const char* content_type;
  int icy_br;
  int decoded_rate;
};

void PrintTo(const CodecCase& codec, std::ostream* out) { *out << CodecName(codec.codec); }

class StreamOfCodec : public testing::TestWithParam<CodecCase> {};

// 15 seconds of stream, read as fast as the station sends: the audio between the metadata
// blocks starts with exactly encoded_loop() and goes on past it, and all of it decodes to
// the steady tone.
TEST_P(StreamOfCodec, DecodesToTheToneWellPastTheCachedLoop) {
  const CodecCase& codec = GetParam();
  StationConfig config;
  config.codec = codec.codec;
  config.tone_hz = codec.tone_hz;
  config.paced = false;
  config.metaint = 3000;
  TestStation station(config);
  EXPECT_EQ(station.content_type(), codec.content_type);
  const std::vector<uint8_t>& loop = station.encoded_loop();
  ASSERT_FALSE(loop.empty());

  LoopbackClient client(station.port());
  client.send_request();
  // One and a half loops reach past the end of the cached loop, so the audio crosses the place
  // where the station has to carry on without it.
  const size_t wanted_audio = loop.size() * 3 / 2;
  // Allows 200 bytes for the metadata after every 3000 bytes of audio. A loop of 160000 bytes
  // would give 240000 wanted and 240000 / 3000 * 200 = 16000 more.
  client.read_body(wanted_audio + wanted_audio / 3000 * 200, 30s);
  const ResponseHead head = ParseResponseHead(client.head());
  EXPECT_EQ(head.value("Content-Type"), codec.content_type);
  EXPECT_EQ(head.value("icy-br"), std::to_string(codec.icy_br));

  const IcyBody body = SplitIcyBody(client.body(), 3000);
  ASSERT_GE(body.audio.size(), wanted_audio);
  // Only the first loop is compared byte by byte; what follows is judged by decoding it.
  EXPECT_EQ(body.audio.substr(0, loop.size()), AsString(loop));
  ASSERT_FALSE(body.blocks.empty());
  EXPECT_EQ(StreamTitleOf(body.blocks.front().payload), config.titles.front());

  const DecodedAudio decoded = DecodeAudio(body.audio);
  EXPECT_LE(decoded.decode_errors, 1);  // the last frame may be cut off
  EXPECT_EQ(decoded.sample_rate, codec.decoded_rate);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_GT(decoded.seconds(), 14.0);
  // The tolerance is one percent, 4.4 Hz for a 440 Hz tone.
  EXPECT_NEAR(
      DominantFrequency(decoded.samples.data(), decoded.frames(), decoded.channels, decoded.sample_rate),
      codec.tone_hz, codec.tone_hz * 0.01);
  ExpectSteadyTone(decoded);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamOfCodec,
                         testing::Values(CodecCase{Codec::Mp3, 440.0, "audio/mpeg", 128, 44100},
                                         CodecCase{Codec::AacAdts, 1000.0, "audio/aac", 128, 44100},
                                         CodecCase{Codec::OggVorbis, 440.0, "application/ogg", 128, 44100},
                                         CodecCase{Codec::OggOpus, 1000.0, "audio/ogg", 128, 48000},
                                         CodecCase{Codec::Flac, 440.0, "audio/flac", 1411, 44100}),
                         [](const testing::TestParamInfo<CodecCase>& info) {
                           return std::string(CodecName(info.param.codec));
                         });

TEST(Metadata, TitlesComeInTurnAndRepeatsAreEmptyBlocks) {
  StationConfig config;
  config.metaint = 2000;  // eight blocks a second at 128 kbit/s
  config.burst_seconds = 0.5;
  config.title_period_seconds = 0.6;
  TestStation station(config);  // the default titles: "It's; second", UTF-8 and Latin-1
  LoopbackClient client(station.port());
  client.send_request();
  // A period of 0.6 s fits six times into 3.6 s, which leaves some slack for the five titles
  // required. Eight blocks a second over 3.6 s plus the 0.5 s burst make about 32, well over the
  // 20 required.
  client.read_for(3600ms);

  const IcyBody body = SplitIcyBody(client.body(), 2000);
  ASSERT_GE(body.blocks.size(), 20u);
  std::vector<std::string> titles;
  int empty_blocks = 0;
  for (const IcyBlock& block : body.blocks) {
    if (!block.complete) continue;  // the read may end inside the last one
    // A length of zero means that the title has not changed since the last block that named one.
    if (block.length_byte == 0) {
      ++empty_blocks;
      continue;
    }
    const std::optional<std::string> title = StreamTitleOf(block.payload);
    ASSERT_TRUE(title.has_value()) << block.payload;
    // Shortest padding: the text fills the last 16 bytes at least partly, then only NULs.
    const std::string text = "StreamTitle='" + *title + "';";
    // The length byte counts units of 16 bytes, rounded up. A three-letter title makes 13 + 3 + 2
    // = 18 bytes of text, so (18 + 15) / 16 = 2 units with 14 NULs at the end.
    EXPECT_EQ(block.length_byte, (text.size() + 15) / 16);
    EXPECT_EQ(block.payload, text + std::string(block.payload.size() - text.size(), '\0'));
    titles.push_back(*title);
  }
  ASSERT_GE(titles.size(), 5u);
  EXPECT_GT(empty_blocks, 0);
  EXPECT_EQ(body.blocks.front().length_byte != 0, true) << "the first block names a title";
  // After the last title the list starts again from the first, hence the modulo.
  for (size_t index = 0; index < titles.size(); ++index) {
    EXPECT_EQ(titles[index], config.titles[index % config.titles.size()]) << "block " << index;
  }
  // With the blocks taken out, the audio must be the loop's own beginning, without a byte lost or
  // added. This holds only while less than one loop has arrived: here about 4.1 s, or 65600 bytes.
  EXPECT_EQ(body.audio, AsString(station.encoded_loop()).substr(0, body.audio.size()));
}

// A title's length with the length byte and the number of title bytes expected back. The text
// around a title takes 15 bytes and a block holds at most 255 * 16 = 4080, so 4080 - 15 = 4065
// bytes of title are the most that fit.
struct TitleLengthCase {
  size_t title_bytes;
  int length_byte;
  size_t kept_title_bytes;
};

void PrintTo(const TitleLengthCase& length, std::ostream* out) {
  *out << length.title_bytes << "-byte title";
}

class TitleLength : public testing::TestWithParam<TitleLengthCase> {};

TEST_P(TitleLength, BlockIsAsShortAsItCanBeAndLongTitlesAreCut) {
  const TitleLengthCase& length = GetParam();
  StationConfig config;
  config.paced = false;
  config.metaint = 1000;
  config.titles = {std::string(length.title_bytes, 't')};
  TestStation station(config);
  LoopbackClient client(station.port());
  client.send_request();
  // Two stretches of audio, the largest possible block with its length byte (1 + 4080), and the
  // length byte of the second block: 6082 bytes in all.
  client.read_body(2 * 1000 + 4081 + 1, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), 1000);
  ASSERT_GE(body.blocks.size(), 2u);
  const IcyBlock& first = body.blocks[0];
  EXPECT_EQ(first.length_byte, length.length_byte);
  ASSERT_TRUE(first.complete);
  // The closing quote and semicolon must survive the cut, or the title could not be read back.
  EXPECT_EQ(StreamTitleOf(first.payload), std::string(length.kept_title_bytes, 't'));
  EXPECT_EQ(body.blocks[1].length_byte, 0) << "one title: the next block says no change";
}

INSTANTIATE_TEST_SUITE_P(Lengths, TitleLength,
                         testing::Values(TitleLengthCase{0, 1, 0},          // 15 bytes
                                         TitleLengthCase{1, 1, 1},          // exactly 16
                                         TitleLengthCase{2, 2, 2},          // 17
                                         TitleLengthCase{4065, 255, 4065},  // exactly 4080
                                         TitleLengthCase{4066, 255, 4065}, TitleLengthCase{10000, 255, 4065}),
                         [](const testing::TestParamInfo<TitleLengthCase>& info) {
                           return std::to_string(info.param.title_bytes) + "Bytes";
                         });

TEST(Metadata, WithoutTitlesEveryBlockIsEmpty) {
  StationConfig config;
  config.paced = false;
  config.metaint = 500;
  config.titles.clear();
  TestStation station(config);
  LoopbackClient client(station.port());
  client.send_request();
  // Each round is 500 bytes of audio and a single zero length byte, so this asks for 50 rounds;
  // requiring 40 leaves a margin.
  client.read_body(50 * 501, kPatience);
  const IcyBody body = SplitIcyBody(client.body(), 500);
  ASSERT_GE(body.blocks.size(), 40u);
  for (const IcyBlock& block : body.blocks) EXPECT_EQ(block.length_byte, 0);
}

struct PacingCase {
  Codec codec;
};

void PrintTo(const PacingCase& pacing, std::ostream* out) { *out << CodecName(pacing.codec); }

class Pacing : public testing::TestWithParam<PacingCase> {};

// Paced: the burst arrives, then no more than real time allows. The amount is measured
// by decoding what came, so a variable bit rate counts right.
TEST_P(Pacing, SendsTheBurstThenRealTime) {
  StationConfig config;
  config.codec = GetParam().codec;
  config.burst_seconds = 1.0;
  // Without metadata the body is nothing but audio and can be decoded as it is.
  config.metaint = 0;
  TestStation station(config);
  // Taken before connecting, so the measured time includes all the time the station had for
  // sending. A slow machine then raises the upper bound along with the audio received.
  const auto started = Clock::now();
  LoopbackClient client(station.port());
  client.send_request("/stream", false);
  client.read_for(1500ms);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const double received = DecodeAudio(client.body()).seconds();
  // Counts on the burst alone, not on the time after it, so a slow machine does not fail the test.
  EXPECT_GE(received, 0.9);                   // the burst (less the encoder's start-up)
  // If 1.5 s went by, at most 1.5 + 1.0 + 0.35 = 2.85 s of audio may have come.
  EXPECT_LE(received, elapsed + 1.0 + 0.35);  // the burst plus real time plus a piece
}

INSTANTIATE_TEST_SUITE_P(Codecs, Pacing,
                         testing::Values(PacingCase{Codec::Mp3}, PacingCase{Codec::OggVorbis},
                                         PacingCase{Codec::Flac}),
                         [](const testing::TestParamInfo<PacingCase>& info) {
                           return std::string(CodecName(info.param.codec));
                         });

TEST(Pacing, UnpacedSendsFasterThanRealTime) {
  StationConfig config;
  config.paced = false;
  TestStation station(config);
  const auto started = Clock::now();
  LoopbackClient client(station.port());
  // Metadata is not asked for, so 16000 bytes of body are one second of audio.
  client.send_request("/stream", false);
  client.read_body(30 * 16000, 20s);  // 30 s at 128 kbit/s
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_GE(client.body().size(), 30u * 16000);
  EXPECT_LT(elapsed, 30.0 - config.burst_seconds);  // more than pacing would ever allow
}

TEST(Lifetime, DestructorEndsConnectionsThatAreBlockedOrSilent) {
  // Held by pointer so that the station can be destroyed while its clients are still connected.
  auto station = std::make_unique<TestStation>(StationConfig{.paced = false});
  LoopbackClient never_reads(station->port());  // the station fills its socket and waits
  never_reads.send_request();
  LoopbackClient never_asks(station->port());  // the station waits for a request
  LoopbackClient listening(station->port());
  listening.send_request();
  ASSERT_TRUE(listening.read_head(kPatience));
  never_reads.read_for(300ms);  // a peek: the station is streaming to it

  station.reset();  // hangs here if a thread ignores the stop
  // The station is gone by now, so each client must reach the end of its connection, whether it
  // was waiting, reading or had left its socket full.
  EXPECT_TRUE(never_asks.read_to_close(kPatience));
  EXPECT_TRUE(listening.read_to_close(kPatience));
  EXPECT_TRUE(never_reads.read_to_close(kPatience));
}

TEST(Lifetime, AClientThatVanishesMidStreamHarmsNoOne) {
  StationConfig config;
  config.paced = false;
  TestStation station(config);
  for (int round = 0; round < 3; ++round) {
    LoopbackClient leaver(station.port());
    leaver.send_request();
    leaver.read_body(100000, kPatience);
    leaver.disconnect();  // with unread data: a reset, and EPIPE for the station's sends
  }
  LoopbackClient stayer(station.port());
  stayer.send_request();
  stayer.read_body(100000, kPatience);
  EXPECT_GE(stayer.body().size(), 100000u);
  // Three clients that left and one that stayed: the early departures neither stop the station
  // from accepting nor lose their recorded requests.
  EXPECT_EQ(station.connections(), 4);
  EXPECT_EQ(station.received_requests().size(), 4u);
}

TEST(Lifetime, ListensOnTheRequestedPortAndRefusesATakenOne) {
  uint16_t port = 0;
  {
    // The default config names no port, so the system picks a free one.
    TestStation first;
    port = first.port();
    EXPECT_NE(port, 0);
    EXPECT_EQ(first.url(), "http://127.0.0.1:" + std::to_string(port) + "/stream");
    // The first station still listens, so the second must fail in its constructor instead of
    // sharing the port.
    EXPECT_THROW(TestStation(StationConfig{.port = port}), std::runtime_error);
  }
  // The first station ended with the block above, and its port must be free again at once.
  TestStation again(StationConfig{.port = port});
  EXPECT_EQ(again.port(), port);
  LoopbackClient client(port);
  client.send_request();
  EXPECT_TRUE(client.read_head(kPatience));
}

}  // namespace
}  // namespace sonavire::test
