// The HTTP source against the loopback test station: real encoded audio with interleaved,
// changing titles, and each of the station's faults ending in its code or a clean end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error/engine_error.h"
#include "sound_test_support.h"
#include "source/http_source.h"
#include "test_station.h"

namespace sonavire::engine {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::Fault;
using test::StationConfig;
using test::TestStation;

constexpr HttpTimeouts kQuick{std::chrono::milliseconds(2000), std::chrono::milliseconds(1500),
                              std::chrono::milliseconds(3000)};
constexpr auto kEnds = 15s;  // upper bound for "it ended"; never a measure of speed

std::vector<std::string> Strings(const std::string& block) {
  std::vector<std::string> out;
  for (size_t at = 0; at < block.size() && block[at] != '\0';) {
    const size_t end = block.find('\0', at);
    if (end == std::string::npos) break;
    out.push_back(block.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

uint32_t StartCode(HttpSource& source) {
  try {
    source.Start();
    return 0;
  } catch (const EngineError& error) {
    return Code(error.code());
  }
}

// Reads up to n bytes, fewer when the ring ends first; aborts the ring (failing the test)
// when that takes longer than kEnds.
std::string Read(ByteRing& ring, size_t n) {
  auto reader = std::async(std::launch::async, [&ring, n] {
    std::string got;
    std::vector<uint8_t> buffer(8192);
    while (got.size() < n) {
      const size_t r = ring.Read(std::span(buffer).first(std::min(buffer.size(), n - got.size())));
      if (r == 0) break;
      got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r));
    }
    return got;
  });
  if (reader.wait_for(kEnds) != std::future_status::ready) {
    ADD_FAILURE() << "reading did not finish";
    ring.Abort();
  }
  return reader.get();
}

std::string ReadToEnd(ByteRing& ring) { return Read(ring, SIZE_MAX); }

// The first n bytes of what the station encodes, as a string.
std::string LoopPrefix(const TestStation& station, size_t n) {
  const std::vector<uint8_t>& loop = station.encoded_loop();
  return std::string(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(std::min(n, loop.size())));
}

StationConfig Unpaced(Fault fault = Fault::None) {
  StationConfig config;
  config.paced = false;
  config.fault = fault;
  config.title_period_seconds = 1000;  // the first title for the whole test
  return config;
}

TEST(HttpSourceStation, BothStatusLinesGiveTheHeadersAndTheExactAudio) {
  for (const bool icy : {true, false}) {
    SCOPED_TRACE(icy ? "ICY 200 OK" : "HTTP/1.0 200 OK");
    StationConfig config = Unpaced();
    config.icy_status_line = icy;
    TestStation station(config);
    ByteRing ring(256 * 1024);
    HttpSource source(station.url(), true, ring, kQuick);
    ASSERT_EQ(StartCode(source), 0u);

    const std::string block = source.HeaderBlock();
    const std::vector<std::string> strings = Strings(block);
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings.front(), icy ? "ICY 200 OK" : "HTTP/1.0 200 OK");
    EXPECT_NE(std::find(strings.begin(), strings.end(), "icy-name: Sonavire Test Station"), strings.end());
    EXPECT_NE(std::find(strings.begin(), strings.end(), "icy-metaint: 8192"), strings.end());
    EXPECT_EQ(block.substr(block.size() - 2), std::string(2, '\0'));
    EXPECT_EQ(source.ContentType(), station.content_type());

    // De-interleaved, the body is the encoded stream byte for byte.
    const size_t n = 100'000;
    EXPECT_TRUE(Read(ring, n) == LoopPrefix(station, n));
    EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='Tone - First';");

    const std::vector<std::string> requests = station.received_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("Icy-MetaData: 1\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("User-Agent: Sonavire/"), std::string::npos);
  }
}

TEST(HttpSourceStation, TitlesChangeAsTheStationPlays) {
  StationConfig config;
  config.metaint = 1024;
  config.title_period_seconds = 0.4;
  TestStation station(config);
  ByteRing ring(64 * 1024);
  HttpSource source(station.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  std::atomic<bool> done{false};
  std::thread drain([&] {
    std::vector<uint8_t> buffer(4096);
    while (!done && ring.Read(buffer) > 0) {
    }
  });
  std::set<std::string> seen;
  EXPECT_TRUE(Eventually(
      [&] {
        if (auto title = source.LatestMetadata()) seen.insert(*title);
        return seen.size() == 4;
      },
      kEnds));
  done = true;
  source.Stop();
  drain.join();
  // Raw bytes: the UTF-8 and the Latin-1 spelling stay apart.
  EXPECT_EQ(seen,
            (std::set<std::string>{"StreamTitle='Tone - First';", "StreamTitle='Tone - It's; second';",
                                   "StreamTitle='Tone - Caf\xC3\xA9';", "StreamTitle='Tone - Caf\xE9';"}));
}

TEST(HttpSourceStation, RedirectIsFollowedAndItsHeadersDropped) {
  TestStation station(Unpaced(Fault::Redirect));
  ByteRing ring(256 * 1024);
  HttpSource source(station.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  const std::vector<std::string> requests = station.received_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].starts_with("GET /stream?redirected=1 ")) << requests[1];
  const std::vector<std::string> strings = Strings(source.HeaderBlock());
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings.front(), "ICY 200 OK");
  for (const std::string& line : strings) {
    EXPECT_EQ(line.find("302"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("Location")) << line;
  }
  EXPECT_TRUE(Read(ring, 20'000) == LoopPrefix(station, 20'000));
}

TEST(HttpSourceStation, FaultsBeforeTheAudioEndInTheirCodes) {
  const struct {
    Fault fault;
    uint32_t code;
  } cases[] = {
      {Fault::NotFound, 2},          {Fault::ServerError, 2},   {Fault::RedirectLoop, 2},
      {Fault::RedirectToFile, 2},    {Fault::NeverAnswers, 31}, {Fault::CloseMidHeaders, 31},
      {Fault::OneBytePerSecond, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    TestStation station(Unpaced(c.fault));
    ByteRing ring(64 * 1024);
    HttpSource source(station.url(), true, ring, HttpTimeouts{2s, 1500ms, 2s});
    EXPECT_EQ(StartCode(source), c.code);
    EXPECT_TRUE(source.Ended());
    EXPECT_TRUE(ring.finished_and_empty());
  }
}

TEST(HttpSourceStation, HugeHeadersEndInANetworkErrorOrPlayWithTheListCut) {
  // libcurl refuses more than 300 KiB of headers in all; below that the list is cut.
  TestStation station(Unpaced(Fault::HugeHeaders));
  ByteRing ring(64 * 1024);
  HttpSource source(station.url(), true, ring, kQuick);
  const uint32_t code = StartCode(source);
  if (code != 0) {
    EXPECT_EQ(code, 31u);
    return;
  }
  EXPECT_LE(source.HeaderBlock().size(), 64u * 1024);
  EXPECT_TRUE(Read(ring, 20'000) == LoopPrefix(station, 20'000));
}

TEST(HttpSourceStation, StationClosingMidStreamEndsItCleanly) {
  for (const Fault fault : {Fault::CloseMidAudio, Fault::CloseMidMetadata, Fault::CloseAfterLengthByte}) {
    SCOPED_TRACE(test::FaultName(fault));
    StationConfig config = Unpaced(fault);
    config.paced = true;  // the close comes after about two seconds of audio
    config.burst_seconds = 0.5;
    TestStation station(config);
    ByteRing ring(64 * 1024);
    HttpSource source(station.url(), true, ring, kQuick);
    ASSERT_EQ(StartCode(source), 0u);
    const std::string audio = ReadToEnd(ring);
    EXPECT_GT(audio.size(), 8192u);
    EXPECT_TRUE(audio == LoopPrefix(station, audio.size())) << "no metadata byte leaked into the audio";
    EXPECT_TRUE(Eventually([&] { return source.Ended(); }, kEnds));
    const std::string title = source.LatestMetadata().value_or("none");
    EXPECT_TRUE(title.starts_with("StreamTitle='Tone - ") && title.ends_with("';")) << title;
  }
}

TEST(HttpSourceStation, UnusableOrOddMetaintsKeepTheAudioExact) {
  const struct {
    Fault fault;
    bool titles;  // whether metadata is still expected
  } cases[] = {
      {Fault::MetaintZero, false},    {Fault::MetaintAbc, false}, {Fault::MetaintNegative, false},
      {Fault::MetaintHuge, false},    {Fault::MetaintMax, false}, {Fault::MetaintDuplicated, true},
      {Fault::ChunkedTransfer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::FaultName(c.fault));
    TestStation station(Unpaced(c.fault));
    ByteRing ring(256 * 1024);
    HttpSource source(station.url(), true, ring, kQuick);
    ASSERT_EQ(StartCode(source), 0u);
    const size_t n = 100'000;
    EXPECT_TRUE(Read(ring, n) == LoopPrefix(station, n));
    if (c.titles) {
      EXPECT_EQ(source.LatestMetadata().value_or("none"), "StreamTitle='Tone - First';");
    } else {
      EXPECT_FALSE(source.LatestMetadata());
    }
  }
}

TEST(HttpSourceStation, FullBlockWithoutNulIsKeptWhole) {
  TestStation station(Unpaced(Fault::LengthByte255NoNul));
  ByteRing ring(256 * 1024);
  HttpSource source(station.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  EXPECT_TRUE(Read(ring, 20'000) == LoopPrefix(station, 20'000));
  const std::string title = source.LatestMetadata().value_or("");
  EXPECT_EQ(title.size(), 4080u);
  EXPECT_TRUE(title.starts_with("StreamTitle='Tone - First")) << title.substr(0, 40);
  EXPECT_EQ(title.find('\0'), std::string::npos);
}

TEST(HttpSourceStation, NonAudioAnswersStillOpenAtTheHttpLevel) {
  // Whether the body is audio is for the decoder to find out; the transfer only reports
  // what the server said it is.
  for (const Fault fault : {Fault::HtmlPage, Fault::Playlist, Fault::RandomBytes}) {
    SCOPED_TRACE(test::FaultName(fault));
    TestStation station(Unpaced(fault));
    ByteRing ring(64 * 1024);
    HttpSource source(station.url(), true, ring, kQuick);
    ASSERT_EQ(StartCode(source), 0u);
    EXPECT_FALSE(source.ContentType().empty());
    EXPECT_FALSE(Read(ring, 100).empty());
  }
}

TEST(HttpSourceStation, StopWhileTheRingIsFullReturnsPromptly) {
  TestStation station(Unpaced());
  ByteRing ring(16 * 1024);
  HttpSource source(station.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  ASSERT_TRUE(Eventually([&] { return ring.FreeSpace() == 0; }, kEnds));
  // Let curl settle into its pause, which shows nowhere outside it: only time can.
  std::this_thread::sleep_for(300ms);
  auto stopped = std::async(std::launch::async, [&] { source.Stop(); });
  ASSERT_EQ(stopped.wait_for(kEnds), std::future_status::ready);
  EXPECT_TRUE(source.Ended());
  EXPECT_TRUE(ReadToEnd(ring) == LoopPrefix(station, 16 * 1024));
}

// Reads from the ring for `span`, appending to `got`: how many reads found something (a
// read takes all the ring holds, so about one per write of the transfer's).
int ReadsFor(ByteRing& ring, std::chrono::milliseconds span, std::string& got) {
  const auto until = std::chrono::steady_clock::now() + span;
  std::vector<uint8_t> buffer(64 * 1024);
  int reads = 0;
  while (std::chrono::steady_clock::now() < until) {
    const size_t n = ring.Read(buffer, until);
    if (n == 0) continue;
    ++reads;
    got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return reads;
}

// A paced station sends a packet every 26 ms. Allowed to pause between reads, the
// transfer takes several at once (a fraction of the writes); while its pause is not
// allowed it takes each as it comes. Either way the audio is the station's, byte for byte.
TEST(HttpSourceStation, ReadPausesGatherPacketsOnlyWhenAllowedAndKeepTheAudioExact) {
  StationConfig config;
  config.burst_seconds = 0;
  config.title_period_seconds = 1000;
  TestStation station(config);
  ByteRing ring(256 * 1024);
  HttpSource source(station.url(), true, ring, kQuick);
  ASSERT_EQ(StartCode(source), 0u);
  std::atomic<bool> allowed{false};
  source.set_read_pause(200ms, [&] { return allowed.load(); });
  std::string audio;
  const int one_by_one = ReadsFor(ring, 1500ms, audio);
  allowed = true;
  const int gathered = ReadsFor(ring, 1500ms, audio);
  std::printf("reads in 1.5 s: %d as packets come, %d with pauses\n", one_by_one, gathered);
  EXPECT_LT(gathered * 2, one_by_one);
  EXPECT_GT(audio.size(), size_t{16'000});  // more than a second of 128 kbit/s
  EXPECT_TRUE(audio == LoopPrefix(station, audio.size()));
  source.Stop();
  EXPECT_TRUE(source.Ended());
}

}  // namespace
}  // namespace sonavire::engine
