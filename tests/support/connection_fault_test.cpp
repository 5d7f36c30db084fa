// The connection-level faults (drops, refusal, stalls, 503 reconnects), the shared broadcast
// timeline and the rising tone, seen by plain socket clients.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio_decoder.h"
#include "loopback_client.h"
#include "test_station.h"

namespace sonavire::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An upper limit for waits that normally end much sooner, so a slow machine does not fail a test.
constexpr auto kPatience = 10s;
// 128,000 bits a second divided by 8; the tests use it to turn audio bytes into seconds.
constexpr double kMp3BytesPerSecond = 16000.0;  // 128 kbit/s
// 1152 / 8 * 128,000 / 44,100 gives 417.96, so real frames take 417 or 418 bytes. The tests use
// the larger size as their tolerance, because a stream is cut at a frame and not at an exact time.
constexpr double kMp3FrameBytes = 418.0;        // 1152 samples at 44.1 kHz, 128 kbit/s

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A client that has sent its request; metadata asked for when metaint > 0.
LoopbackClient Listen(const TestStation& station, bool icy_metadata = true) {
  LoopbackClient client(station.port());
  client.send_request("/stream", icy_metadata);
  return client;
}

// Connects as soon as the station accepts again; returns the client and how long
// connect() was refused. Fails the test when every attempt for `patience` is refused.
std::pair<std::unique_ptr<LoopbackClient>, double> ConnectOnceListening(uint16_t port,
                                                                        Clock::duration patience) {
  const auto started = Clock::now();
  int refusals = 0;
  while (Clock::now() - started < patience) {
    try {
      auto client = std::make_unique<LoopbackClient>(port);
      // Zero when the first attempt succeeds, so a caller that expects a minimum refusal time
      // fails if the station never stopped listening.
      return {std::move(client), refusals > 0 ? SecondsSince(started) : 0.0};
    } catch (const std::runtime_error& error) {
      // Only a refused connection is expected here. Another error marks the test as failed, but
      // the loop still tries again until the patience runs out.
      EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
      ++refusals;
      std::this_thread::sleep_for(20ms);
    }
  }
  ADD_FAILURE() << "still refused after the patience ran out";
  return {nullptr, SecondsSince(started)};
}

// ---- drops ------------------------------------------------------------------------------

struct DropCase {
  const char* label;
  bool icy_metadata;
  bool with_reset;
  // Zero drops every connection, not none.
  int drop_count;
  std::vector<bool> drops;  // for connections 1, 2, ... in turn
};

// GoogleTest finds this by argument-dependent lookup and prints the label as the parameter, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const DropCase& drop, std::ostream* out) { *out << drop.label; }

class Drop : public testing::TestWithParam<DropCase> {};

// Unpaced, so each connection reaches its limit at once: a dropped one ends after 2 s of
// audio (to the frame) with the normal stream's bytes, by FIN or reset as asked; the others
// stream well past it.
TEST_P(Drop, HitsTheCountedConnectionsAfterTheirAudioSeconds) {
  const DropCase& drop = GetParam();
  StationConfig config;
  config.paced = false;
  config.metaint = 1000;
  config.drop_after_seconds = 2.0;
  config.drop_count = drop.drop_count;
  config.drop_with_reset = drop.with_reset;
  TestStation station(config);
  // The reference for the byte comparisons: the stream from its beginning, without metadata.
  const std::string loop = AsString(station.encoded_loop());

  for (size_t index = 0; index < drop.drops.size(); ++index) {
    SCOPED_TRACE("connection " + std::to_string(index + 1));
    LoopbackClient client = Listen(station, drop.icy_metadata);
    const int64_t metaint = drop.icy_metadata ? 1000 : 0;
    if (drop.drops[index]) {
      ASSERT_TRUE(client.read_to_close(kPatience));
      EXPECT_EQ(client.reset_by_server(), drop.with_reset);
      const IcyBody body = SplitIcyBody(client.body(), metaint);
      // Two seconds are 32,000 audio bytes, give or take two frames (836 bytes). The next check is
      // tighter on the upper side: at most one frame may pass the limit.
      EXPECT_NEAR(static_cast<double>(body.audio.size()), 2.0 * kMp3BytesPerSecond, 2 * kMp3FrameBytes);
      EXPECT_LE(body.audio.size(), 2.0 * kMp3BytesPerSecond + kMp3FrameBytes);
      EXPECT_EQ(body.audio, loop.substr(0, body.audio.size())) << "the drop cuts the stream";
      if (drop.icy_metadata) {
        // About 32,000 audio bytes with a block after every 1000 give 31 or 32 blocks. Each must
        // be complete, so the drop may not fall inside a metadata block.
        EXPECT_GE(body.blocks.size(), 30u);
        for (const IcyBlock& block : body.blocks) EXPECT_TRUE(block.complete);
      }
    } else {
      // Five seconds of audio plus room for metadata: 16 blocks a second for 5 s, at 100 bytes
      // each, is 8000 bytes. Four seconds of audio must remain after the split, twice the drop
      // limit.
      client.read_body(5 * 16000 + 5 * 16 * 100, kPatience);
      EXPECT_FALSE(client.closed_by_server());
      EXPECT_GE(SplitIcyBody(client.body(), metaint).audio.size(), 4u * 16000);
    }
  }
  EXPECT_EQ(station.connections(), static_cast<int>(drop.drops.size()));
}

// The flags list the expected outcome for each connection in turn. A count of 1 or 2 spares the
// connections after it, while the count of 0 in the last case drops all three.
INSTANTIATE_TEST_SUITE_P(
    Cases, Drop,
    testing::Values(DropCase{"FinFirstOnly", true, false, 1, {true, false, false}},
                    DropCase{"ResetFirstOnlyNoMetadata", false, true, 1, {true, false}},
                    DropCase{"FirstTwo", true, false, 2, {true, true, false}},
                    DropCase{"EveryConnectionByReset", true, true, 0, {true, true, true}}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.label); });

// Paced, the burst counts as audio: a 3 s limit with a 2 s burst drops after about one
// second of wall time, not three.
TEST(Drop, CountsAudioSecondsNotWallTimeWhenPaced) {
  StationConfig config;
  config.burst_seconds = 2.0;
  config.drop_after_seconds = 3.0;
  TestStation station(config);
  const auto started = Clock::now();
  LoopbackClient client = Listen(station);
  ASSERT_TRUE(client.read_to_close(kPatience));
  const double elapsed = SecondsSince(started);
  // Two of the three seconds arrive at once in the burst and the third is paced, so the close
  // should come after about one second. The lower bound shows that pacing took place.
  EXPECT_GT(elapsed, 0.5);
  EXPECT_LT(elapsed, 5.0);
  // The config leaves metaint at its default, and 8192 has to match that default, or the split
  // would take metadata for audio.
  EXPECT_NEAR(static_cast<double>(SplitIcyBody(client.body(), 8192).audio.size()), 3.0 * kMp3BytesPerSecond,
              2 * kMp3FrameBytes);
}

// After each drop connect() is refused for the configured time, then the same port serves
// again: normally once the drops are used up.
TEST(RefuseAfterDrop, RefusesForTheTimeAfterEachDropThenServesOnTheSamePort) {
  StationConfig config;
  config.paced = false;
  config.drop_after_seconds = 1.0;
  config.drop_count = 2;
  config.refuse_after_drop_seconds = 1.5;
  TestStation station(config);
  const std::string url = station.url();

  auto client = std::make_unique<LoopbackClient>(station.port());
  for (int drop = 1; drop <= 2; ++drop) {
    SCOPED_TRACE("drop " + std::to_string(drop));
    client->send_request();
    ASSERT_TRUE(client->read_to_close(kPatience));
    EXPECT_TRUE(client->head().starts_with("ICY 200 OK\r\n"));
    // The attempt that gets through is itself the station's next connection. It is kept and sends
    // the next request, so the whole test makes exactly three connections.
    auto [next, refused_seconds] = ConnectOnceListening(station.port(), kPatience);
    ASSERT_TRUE(next);
    EXPECT_GT(refused_seconds, 1.0) << "refusal began before the client saw the drop";
    // The 1.5 s refusal plus 2 s of slack for a slow machine and the pause between attempts.
    EXPECT_LT(refused_seconds, 1.5 + 2.0);
    client = std::move(next);
  }
  // The third stream is beyond drop_count, so it must run past the 1 s limit that ended the first
  // two. Four seconds are read and at least three must be audio.
  client->send_request();
  client->read_body(4 * 16000, kPatience);
  EXPECT_FALSE(client->closed_by_server());
  EXPECT_GE(SplitIcyBody(client->body(), 8192).audio.size(), 3u * 16000);
  EXPECT_EQ(station.url(), url);
  EXPECT_EQ(station.connections(), 3) << "refused attempts are no connections";
}

// ---- stall ------------------------------------------------------------------------------

TEST(Stall, FirstConnectionGoesSilentButStaysOpenAndLaterOnesAreServed) {
  StationConfig config;
  config.burst_seconds = 2.0;
  config.stall_after_seconds = 1.0;
  TestStation station(config);

  LoopbackClient stalled = Listen(station);
  stalled.read_for(800ms);  // the burst would be two seconds; the stall cuts it at one
  const size_t stalled_bytes = stalled.body().size();
  EXPECT_NEAR(static_cast<double>(SplitIcyBody(stalled.body(), 8192).audio.size()), kMp3BytesPerSecond,
              2 * kMp3FrameBytes);

  // The stall applies to connection number 1 only, so this one gets its full burst and then paced
  // audio, while the first is still open and silent.
  LoopbackClient second = Listen(station);
  second.read_body(3 * 16000 + 100, kPatience);
  EXPECT_FALSE(second.closed_by_server());
  EXPECT_GE(second.body().size(), 3u * 16000);

  // By now more than the 2 s burst would have been due on the first connection, so a station that
  // was still sending would have added bytes.
  stalled.read_for(1500ms);
  EXPECT_EQ(stalled.body().size(), stalled_bytes) << "a stalled connection sends nothing";
  EXPECT_FALSE(stalled.closed_by_server());
  EXPECT_EQ(station.open_connections(), 2);

  stalled.disconnect();
  // The station learns of the disconnect on its own time, so the count is polled. It settles at 1
  // and not 0 because `second` is still connected.
  const auto deadline = Clock::now() + kPatience;
  while (station.open_connections() != 1 && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(station.open_connections(), 1) << "the station notices the stalled client leave";
}

// ---- 503 reconnects -----------------------------------------------------------------------

struct UnavailableCase {
  const char* label;
  int answered_503;
  Fault fault;
  std::vector<const char*> status_lines;  // for connections 1, 2, ... in turn
  // Comes last and has a default, so cases without 404 reconnects can leave it out.
  int answered_404 = 0;
};

void PrintTo(const UnavailableCase& unavailable, std::ostream* out) { *out << unavailable.label; }

class Unavailable : public testing::TestWithParam<UnavailableCase> {};

// The first connection gets the normal answer or the configured fault. The 503s follow from the
// second connection on, then the 404s, and after those the first connection's answer returns.
TEST_P(Unavailable, AnswersExactlyTheSecondToTheNPlusFirstConnection) {
  const UnavailableCase& unavailable = GetParam();
  StationConfig config;
  config.paced = false;
  config.fault = unavailable.fault;
  config.reconnects_answered_503 = unavailable.answered_503;
  config.reconnects_answered_404 = unavailable.answered_404;
  TestStation station(config);
  for (size_t index = 0; index < unavailable.status_lines.size(); ++index) {
    SCOPED_TRACE("connection " + std::to_string(index + 1));
    LoopbackClient client = Listen(station);
    ASSERT_TRUE(client.read_head(kPatience));
    const ResponseHead head = ParseResponseHead(client.head());
    EXPECT_EQ(head.status_line, unavailable.status_lines[index]);
    // A 503 is a complete response: it has a body of exactly the announced length and closes
    // without a reset. For the other answers the status line is enough, and the client disconnects
    // at the end of the iteration.
    if (head.status_line.find(" 503 ") != std::string::npos) {
      EXPECT_TRUE(client.read_to_close(kPatience));
      EXPECT_FALSE(client.reset_by_server());
      EXPECT_FALSE(client.body().empty());
      EXPECT_EQ(head.value("Content-Length"), std::to_string(client.body().size()));
    }
  }
  // Connections answered with 503 or 404 count as received requests too.
  EXPECT_EQ(station.received_requests().size(), unavailable.status_lines.size());
}

constexpr const char* kOk = "ICY 200 OK";
constexpr const char* k503 = "HTTP/1.0 503 Service Unavailable";
constexpr const char* k404 = "HTTP/1.0 404 Not Found";

// In ThreeOverAFault the fault itself answers 404, so connections 1 and 5 show it while 2 to 4 get
// the 503s. In NotFoundAfterUnavailable one 503 goes to connection 2, which moves the two 404s to
// 3 and 4. Without a 503, as in NotFoundOnly, the 404 goes to connection 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unavailable,
    testing::Values(UnavailableCase{"None", 0, Fault::None, {kOk, kOk, kOk}},
                    UnavailableCase{"One", 1, Fault::None, {kOk, k503, kOk, kOk}},
                    UnavailableCase{"ThreeOverAFault", 3, Fault::NotFound, {k404, k503, k503, k503, k404}},
                    UnavailableCase{
                        "NotFoundAfterUnavailable", 1, Fault::None, {kOk, k503, k404, k404, kOk}, 2},
                    UnavailableCase{"NotFoundOnly", 0, Fault::None, {kOk, k404, kOk}, 1}),
    [](const testing::TestParamInfo<UnavailableCase>& info) { return std::string(info.param.label); });

// The station must throw while it is being constructed, before any client could connect. The last
// case also turns on the shared timeline, which on_air_seconds belongs to.
TEST(ConnectionFaults, NegativeCountsAreRefused) {
  EXPECT_THROW(TestStation(StationConfig{.drop_count = -1}), std::invalid_argument);
  EXPECT_THROW(TestStation(StationConfig{.reconnects_answered_503 = -2}), std::invalid_argument);
  EXPECT_THROW(TestStation(StationConfig{.reconnects_answered_404 = -1}), std::invalid_argument);
  EXPECT_THROW(TestStation(StationConfig{.shared_timeline = true, .on_air_seconds = -1}),
               std::invalid_argument);
}

// ---- shared timeline ----------------------------------------------------------------------

struct TimelineCase {
  Codec codec;
  // Tells whether the bytes begin with a frame header of this codec, which shows that a join did
  // not land inside a frame.
  bool (*frame_starts_at)(std::string_view bytes);
};

// An MPEG audio header opens with 11 set bits: the whole first byte and the top three bits of the
// second.
bool Mp3FrameStarts(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
         (static_cast<uint8_t>(bytes[1]) & 0xE0) == 0xE0;
}

// ADTS has 12 sync bits followed by the version bit, two layer bits that are zero, and the
// protection bit. The mask 0xF6 ignores version and protection, so 0xF1 and 0xF9 pass, while an
// MP3 header's 0xFB gives 0xF2 and fails.
bool AdtsFrameStarts(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
         (static_cast<uint8_t>(bytes[1]) & 0xF6) == 0xF0;
}

void PrintTo(const TimelineCase& timeline, std::ostream* out) { *out << CodecName(timeline.codec); }

class SharedTimeline : public testing::TestWithParam<TimelineCase> {};

// A second connection, 2.5 s into the broadcast with a 1 s burst, starts at the frame that
// holds 1.5 s, and its audio is byte for byte the first connection's from that offset;
// each connection's metadata counts from its own first byte.
TEST_P(SharedTimeline, ALaterConnectionRepeatsTheBytesOfTheFirstFromItsStart) {
  StationConfig config;
  config.codec = GetParam().codec;
  config.shared_timeline = true;
  config.burst_seconds = 1.0;
  config.metaint = 1000;
  TestStation station(config);
  // Taken after the constructor returns, so the broadcast's clock is already slightly ahead of
  // this one. The bounds on the second start allow for that.
  const auto constructed = Clock::now();

  LoopbackClient first = Listen(station);
  first.read_for(2500ms);
  const double joined_at = SecondsSince(constructed);
  LoopbackClient second = Listen(station);
  second.read_for(1500ms);
  // Collects what reached the first connection while the second was being read. Its audio has to
  // extend to the end of the second's, or the two could not be compared.
  first.read_for(200ms);

  const std::vector<TimelineStart> starts = station.timeline_starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].connection, 1);
  // At the first join the clock shows less than the 1 s burst, so the target is held at zero and
  // the stream starts with its first piece.
  EXPECT_EQ(starts[0].byte_offset, 0);
  EXPECT_EQ(starts[0].seconds, 0.0);
  EXPECT_EQ(starts[1].connection, 2);
  // The target is the join time minus the 1 s burst. The start may be later by up to 2 s, for
  // setup and connecting, but earlier only by the length of a piece, for which 0.1 s is allowed.
  EXPECT_LE(starts[1].seconds, joined_at + 2.0 - config.burst_seconds);
  EXPECT_GT(starts[1].seconds, joined_at - config.burst_seconds - 0.1);

  const IcyBody early = SplitIcyBody(first.body(), 1000);
  const IcyBody late = SplitIcyBody(second.body(), 1000);
  const std::string loop = AsString(station.encoded_loop());
  EXPECT_EQ(early.audio, loop.substr(0, early.audio.size()));
  const auto offset = static_cast<size_t>(starts[1].byte_offset);
  // Keeps the comparison below from succeeding on a nearly empty body.
  ASSERT_GT(late.audio.size(), 20000u);
  ASSERT_GE(early.audio.size(), offset + late.audio.size());
  EXPECT_TRUE(GetParam().frame_starts_at(std::string_view(early.audio).substr(offset)));
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print tens of thousands of
  // binary bytes.
  EXPECT_TRUE(late.audio == early.audio.substr(offset, late.audio.size()))
      << "the rejoin's audio is not the broadcast's from offset " << offset;

  ASSERT_FALSE(late.blocks.empty());
  EXPECT_EQ(StreamTitleOf(late.blocks.front().payload), config.titles.front());
  for (const IcyBlock& block : late.blocks) {
    // A length byte of zero means that the block has no text, and the last block may be cut off
    // where reading stopped, so neither has a title to check.
    if (block.complete && block.length_byte > 0) {
      EXPECT_TRUE(StreamTitleOf(block.payload).has_value());
    }
  }
  const DecodedAudio decoded = DecodeAudio(late.audio);
  EXPECT_LE(decoded.decode_errors, 2);  // a frame that leans on bytes before the join, the last
  EXPECT_GT(decoded.seconds(), 1.5);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SharedTimeline,
                         testing::Values(TimelineCase{Codec::Mp3, Mp3FrameStarts},
                                         TimelineCase{Codec::AacAdts, AdtsFrameStarts}),
                         [](const testing::TestParamInfo<TimelineCase>& info) {
                           return std::string(CodecName(info.param.codec));
                         });

TEST(SharedTimeline, IsRefusedForCodecsThatNeedTheirHeadersFirst) {
  for (const Codec codec : {Codec::OggVorbis, Codec::OggOpus, Codec::Flac}) {
    try {
      TestStation station(StationConfig{.codec = codec, .shared_timeline = true});
      ADD_FAILURE() << CodecName(codec) << " was accepted";
    } catch (const std::runtime_error& error) {
      // The message must name the refused codec, as RequireJoinable's does. An exception of
      // another type is not caught here and fails the test.
      EXPECT_NE(std::string(error.what()).find(CodecName(codec)), std::string::npos) << error.what();
    }
  }
}

// ---- rising tone --------------------------------------------------------------------------

double PitchAround(const DecodedAudio& audio, double seconds) {
  // At 44.1 kHz this window lasts 0.19 s, in which the tone climbs by less than 4 Hz. That stays
  // inside the 6 Hz the tests allow.
  constexpr size_t kWindow = 8192;
  const auto center = static_cast<size_t>(seconds * audio.sample_rate);
  // A window that would reach outside the audio gives -1, which is no possible pitch, so the
  // caller's comparison fails and nothing is read out of bounds.
  if (center < kWindow / 2 || center + kWindow / 2 > audio.frames()) return -1.0;
  // Samples are interleaved, so the frame position is multiplied by the channel count: for frame
  // 22,050 in stereo the window starts at sample (22,050 - 4096) * 2 = 35,908.
  const float* start = audio.samples.data() + (center - kWindow / 2) * audio.channels;
  return DominantFrequency(start, kWindow, audio.channels, audio.sample_rate);
}

// From a base of 300 Hz, 1.5 s adds 30 Hz and 59.5 s adds 1190 Hz. At 60 s the climb starts over,
// so 61 s gives 320 Hz. The last check leaves rising_tone off, and the pitch stays at the base.
TEST(RisingToneHz, ClimbsTwentyHertzASecondAndWrapsEveryMinute) {
  const StationConfig rising{.tone_hz = 300.0, .rising_tone = true};
  EXPECT_DOUBLE_EQ(RisingToneHz(rising, 0.0), 300.0);
  EXPECT_DOUBLE_EQ(RisingToneHz(rising, 1.5), 330.0);
  EXPECT_DOUBLE_EQ(RisingToneHz(rising, 59.5), 1490.0);
  EXPECT_DOUBLE_EQ(RisingToneHz(rising, 60.0), 300.0);
  EXPECT_DOUBLE_EQ(RisingToneHz(rising, 61.0), 320.0);
  EXPECT_DOUBLE_EQ(RisingToneHz(StationConfig{.tone_hz = 300.0}, 30.0), 300.0);
}

class RisingTone : public testing::TestWithParam<Codec> {};

// 62 seconds of stream, decoded: the pitch follows RisingToneHz, the wrap included.
TEST_P(RisingTone, DecodedPitchFollowsRisingToneHz) {
  StationConfig config;
  config.codec = GetParam();
  config.rising_tone = true;
  config.paced = false;
  // Without metadata blocks the body is pure audio and can go to the decoder as it is.
  config.metaint = 0;
  TestStation station(config);
  LoopbackClient client = Listen(station, false);
  // At 128 kbit/s this is 100 s of audio. The 61 s needed below still fit at rates up to about 209
  // kbit/s.
  client.read_body(100 * 16000, 60s);  // Ogg Opus takes more than 128 kbit/s
  EXPECT_EQ(client.body().substr(0, station.encoded_loop().size()), AsString(station.encoded_loop()));
  const DecodedAudio decoded = DecodeAudio(client.body());
  ASSERT_GT(decoded.seconds(), 61.0);
  // The points at 59.5 and 60.5 s lie on either side of the wrap, where the pitch falls from 1190
  // Hz above the base to 10 Hz above it.
  for (const double seconds : {0.5, 3.0, 17.25, 30.0, 45.0, 59.5, 60.5, 61.0}) {
    EXPECT_NEAR(PitchAround(decoded, seconds), RisingToneHz(config, seconds), 6.0)
        << "at " << seconds << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RisingTone, testing::Values(Codec::Mp3, Codec::OggOpus),
                         [](const testing::TestParamInfo<Codec>& info) {
                           return std::string(CodecName(info.param));
                         });

// ---- together -----------------------------------------------------------------------------

// A broadcast on air for 4.5 s when the station is made: its first listener, with a 2 s
// burst, joins at the frame that holds 2.5 s, not at the stream's start.
TEST(SharedTimelineOnAir, TheFirstListenerJoinsWhereTheBroadcastIs) {
  StationConfig config;
  config.shared_timeline = true;
  config.burst_seconds = 2.0;
  // The clock starts 4.5 s back and the 2 s burst is subtracted from it, which gives the target of
  // 2.5 s. The audio before that is encoded during the first join.
  config.on_air_seconds = 4.5;
  config.metaint = 0;
  TestStation station(config);
  LoopbackClient first = Listen(station, false);
  first.read_for(300ms);
  const std::vector<TimelineStart> starts = station.timeline_starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_GT(starts[0].byte_offset, 0);
  EXPECT_GT(starts[0].seconds, 2.5 - 0.1);  // a frame boundary at or before 2.5 s
  EXPECT_LE(starts[0].seconds, 2.5 + 0.3);  // and the little time it took to connect
  // The burst is 32,000 bytes, while 300 ms of paced audio would bring only about 4800.
  EXPECT_GT(first.body().size(), 30000u);   // the 2 s burst at 128 kbit/s came at once
}

// The reconnection the engine meets: a drop, refusal, one 503, then a rejoin of the shared
// broadcast whose first audio repeats what the dropped connection had, at the pitch
// RisingToneHz gives for where it joined.
TEST(Reconnection, DropRefusal503ThenARejoinThatRepeatsAudio) {
  StationConfig config;
  config.shared_timeline = true;
  config.rising_tone = true;
  config.burst_seconds = 1.0;
  config.drop_after_seconds = 2.0;
  config.refuse_after_drop_seconds = 0.5;
  config.reconnects_answered_503 = 1;
  config.metaint = 0;
  TestStation station(config);

  LoopbackClient dropped = Listen(station, false);
  // With 1 s sent as a burst, the 2 s limit is reached after about one second.
  ASSERT_TRUE(dropped.read_to_close(kPatience));
  auto [unavailable, refused_seconds] = ConnectOnceListening(station.port(), kPatience);
  ASSERT_TRUE(unavailable);
  // Well below the configured 0.5 s, since the refusal can begin before this client has noticed
  // the drop.
  EXPECT_GT(refused_seconds, 0.2);
  unavailable->send_request("/stream", false);
  ASSERT_TRUE(unavailable->read_to_close(kPatience));
  EXPECT_TRUE(unavailable->head().starts_with("HTTP/1.0 503 "));

  LoopbackClient rejoined = Listen(station, false);
  rejoined.read_for(1500ms);
  const std::vector<TimelineStart> starts = station.timeline_starts();
  // Only connections 1 and 3 joined the broadcast. The 503 went to connection 2 without a stream,
  // and refused attempts get no number.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].connection, 3);
  const auto offset = static_cast<size_t>(starts[1].byte_offset);
  // The rejoin comes about 1.5 s into the broadcast and goes back by the 1 s burst, so it starts
  // near 0.5 s, or 8000 bytes. The dropped connection had about 32,000, which leaves roughly
  // 24,000 bytes to compare.
  ASSERT_LT(offset, dropped.body().size()) << "the rejoin starts inside what was already heard";
  const size_t overlap = dropped.body().size() - offset;
  EXPECT_EQ(rejoined.body().substr(0, overlap), dropped.body().substr(offset));

  const DecodedAudio decoded = DecodeAudio(rejoined.body());
  ASSERT_GT(decoded.seconds(), 1.0);
  // Half a second into the rejoined audio is broadcast time starts[1].seconds + 0.5. The pitch
  // therefore shows that the reported start matches the sound, independently of the byte
  // comparison.
  EXPECT_NEAR(PitchAround(decoded, 0.5), RisingToneHz(config, starts[1].seconds + 0.5), 6.0);
}

}  // namespace
}  // namespace sonavire::test
