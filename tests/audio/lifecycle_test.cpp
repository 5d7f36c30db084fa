// Releasing streams and the engine whatever they are doing, from one thread or several:
// no crash, no hang, no thread left behind, and each call's error code where it belongs.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/facade.h"
#include "sound_test_support.h"
#include "stalling_station.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using test::Codec;
using test::Fault;

constexpr int kRate = 44100;

using test::StallingStation;

// With no argument the station has no fault; a test names one to get a station that misbehaves in
// that way.
test::StationConfig Station(Fault fault = Fault::None) {
  test::StationConfig config;
  config.fault = fault;
  return config;
}

// Converts the byte position to seconds. For a released handle the position is UINT64_MAX, so the
// result is a playing time only while the stream lives.
double PlayedSeconds(HSTREAM stream) { return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream)); }

// A failed open is reported but does not stop the test, since gtest's fatal assertions cannot be
// used in a function that returns a value. The caller then goes on with handle 0.
HSTREAM Open(const std::string& url) {
  const HSTREAM stream = BASS_StreamCreateURL(url.c_str(), 0, engine::kStreamMetadata, nullptr);
  EXPECT_NE(stream, 0u) << "code " << BASS_ErrorGetCode();
  return stream;
}

class Lifecycle : public testing::Test {
 protected:
  // If BASS_Init fails here, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode();
    BASS_Start();
  }
  void TearDown() override { BASS_Free(); }

  // A released handle is unknown to every call from then on.
  static void ExpectReleased(HSTREAM stream) {
    // A live stream that is not playing also answers 0, so only the error code read next tells a
    // released handle from an idle one.
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Handle));
    EXPECT_EQ(BASS_StreamGetTags(stream, engine::kTagsHttp), nullptr);
    EXPECT_EQ(BASS_ChannelGetPosition(stream), UINT64_MAX);
    // Freeing a second time must fail cleanly with the Handle code.
    EXPECT_FALSE(BASS_StreamFree(stream));
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Handle));
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it is in place
  // from BASS_Init to BASS_Free.
  test::DiskSound sound_;
};

TEST_F(Lifecycle, StreamFreeWhateverTheStreamIsDoing) {
  EXPECT_FALSE(BASS_StreamFree(0));
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Handle));
  EXPECT_FALSE(BASS_StreamFree(987654));
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Handle));

  test::TestStation station(Station());
  {
    SCOPED_TRACE("connected, never played");
    const HSTREAM stream = Open(station.url());
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    EXPECT_TRUE(BASS_StreamFree(stream));
    ExpectReleased(stream);
  }
  {
    SCOPED_TRACE("playing");
    const HSTREAM stream = Open(station.url());
    BASS_StreamPlay(stream, true, 0);
    // Waits for real progress, so that the free below meets a stream that is sounding and not one
    // still filling its buffer.
    ASSERT_TRUE(test::Eventually([&] { return PlayedSeconds(stream) > 0.2; }));
    EXPECT_EQ(BASS_ChannelIsActive(stream), engine::kPlaying);
    EXPECT_TRUE(BASS_StreamFree(stream));
    ExpectReleased(stream);
  }
  {
    SCOPED_TRACE("buffering: less than 200 ms ever arrives");
    StallingStation stalling(0.15);
    const HSTREAM stream = Open(stalling.url());
    BASS_StreamPlay(stream, true, 0);
    // A fixed sleep, because the expected outcome is that nothing changes: 0.15 s of audio is too
    // little to start, so the stream stays stalled at position 0.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(BASS_ChannelIsActive(stream), engine::kStalled);
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);
    EXPECT_TRUE(BASS_StreamFree(stream));
    ExpectReleased(stream);
  }
  {
    SCOPED_TRACE("rebuffering after an underrun");
    StallingStation stalling(1.0);
    const HSTREAM stream = Open(stalling.url());
    BASS_StreamPlay(stream, true, 0);
    // Stalled alone would also match the first buffering, before any sound. The position above 0.5
    // s shows that playback had begun and then ran dry.
    ASSERT_TRUE(test::Eventually([&] { return BASS_ChannelIsActive(stream) == engine::kStalled && PlayedSeconds(stream) > 0.5; }));
    // It played what came and waits for more, still active.
    const double played = PlayedSeconds(stream);
    EXPECT_NEAR(played, 1.0, 0.15);
    std::this_thread::sleep_for(300ms);
    // Exact equality is sound here: an unmoved byte position goes through the same conversion and
    // gives the same double.
    EXPECT_EQ(PlayedSeconds(stream), played);
    EXPECT_EQ(BASS_ChannelIsActive(stream), engine::kStalled);
    std::array<float, 512> bands{};
    // The return value is in bytes: a 1024-point transform gives 512 bands of 4 bytes each, 2048
    // in all.
    EXPECT_EQ(BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024), 2048);
    EXPECT_TRUE(std::all_of(bands.begin(), bands.end(), [](float v) { return v == 0.0f; }));  // silence
    EXPECT_TRUE(BASS_StreamFree(stream));
    ExpectReleased(stream);
  }
  {
    SCOPED_TRACE("after the server closed");
    test::TestStation closing(Station(Fault::CloseMidAudio));
    const HSTREAM stream = Open(closing.url());
    BASS_StreamPlay(stream, true, 0);
    // Inactive alone is also true of a stream that never played, so the position is checked with
    // it.
    ASSERT_TRUE(test::Eventually([&] { return PlayedSeconds(stream) > 0.5 && BASS_ChannelIsActive(stream) == 0; }, 15s));
    EXPECT_TRUE(BASS_StreamFree(stream));
    ExpectReleased(stream);
  }
}

TEST_F(Lifecycle, StreamFreeWhileAnotherThreadKeepsAsking) {
  test::TestStation station(Station());
  for (int round = 0; round < 5; ++round) {
    const HSTREAM stream = Open(station.url());
    BASS_StreamPlay(stream, true, 0);
    std::atomic<bool> stop{false};
    std::thread asker([&] {
      std::array<float, 512> bands;
      while (!stop.load()) {
        BASS_ChannelIsActive(stream);
        // The asker ignores all results, since any call may find the stream alive or already gone.
        // What counts is that none of them crashes or hangs.
        BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024);
        BASS_StreamGetTags(stream, engine::kTagsHttp);
        BASS_StreamGetTags(stream, engine::kTagsIcyMeta);
        BASS_ChannelGetPosition(stream);
        BASS_GetCPU();
      }
    });
    // The rounds wait 0, 50, 100, 150 and 200 ms, so the free lands at different stages, from
    // right after the play call onwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
    EXPECT_TRUE(BASS_StreamFree(stream));
    // Set only after the free, so the asker can go on using the handle while it is being released
    // and afterwards.
    stop.store(true);
    asker.join();
    ExpectReleased(stream);
  }
}

TEST_F(Lifecycle, HandlesAreNeverReused) {
  test::TestStation station(Station());
  const HSTREAM first = Open(station.url());
  EXPECT_TRUE(BASS_StreamFree(first));
  const HSTREAM second = Open(station.url());
  // Greater, not merely different: numbers that only grow cannot come round to an old handle.
  EXPECT_GT(second, first);
  // The second stream is still open here, so BASS_Free has to release it. The numbering must also
  // carry on across the restart, as the third handle shows.
  ASSERT_TRUE(BASS_Free());
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
  const HSTREAM third = Open(station.url());
  EXPECT_GT(third, second);
  // The stream released by BASS_Free stays unknown after the new BASS_Init.
  EXPECT_EQ(BASS_ChannelIsActive(second), 0u);
  // The engine is running again, so the code is Handle; without an engine it would be NotInit.
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Handle));
}

// The engine's threads: one transfer and one decoder thread per stream, and the sound
// device's thread. None outlives BASS_Free, whatever the streams were doing.
TEST(EngineThreads, NoneOutlivesBassFree) {
  test::DiskSound sound;
  test::TestStation station(Station());
  StallingStation stalling(1.0);
  // Counted once the stations exist, so threads they already run belong to the baseline.
  const int before = test::ThreadCount();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
    BASS_Start();
    const HSTREAM playing = Open(station.url());
    const HSTREAM stalled = Open(stalling.url());
    const HSTREAM idle = Open(station.url());
    BASS_StreamPlay(playing, true, 0);
    BASS_StreamPlay(stalled, true, 0);
    ASSERT_TRUE(test::Eventually([&] { return PlayedSeconds(playing) > 0.2; }));
    // Three streams with two threads each, plus the device's, make 7; the idle stream has its pair
    // too. It is a lower bound because the stations' connection threads may add to the count.
    EXPECT_GE(test::ThreadCount(), before + 7);
    EXPECT_NE(idle, 0u);
    ASSERT_TRUE(BASS_Free());
    // The stations' own connection threads notice the engine has gone a moment later.
    EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() == before; }, 5s))
        << test::ThreadNames() << "; " << before << " before";
    EXPECT_EQ(BASS_ChannelIsActive(playing), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::NotInit));
  }
}

// BASS_StreamCreateURL waits for the network without the engine lock: other threads'
// calls go on meanwhile, and BASS_Free makes the waiting call give up.
TEST(EngineThreads, ConnectingDoesNotHoldUpOtherCallsAndBassFreeEndsIt) {
  test::DiskSound sound;
  test::TestStation silent(Station(Fault::NeverAnswers));
  test::TestStation station(Station());
  const int before = test::ThreadCount();
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
  BASS_Start();

  std::atomic<bool> returned{false};
  // Starts at 1 so that the 0 expected later can only come from the call itself.
  HSTREAM waited = 1;
  uint32_t waited_code = 0;
  std::thread connecting([&] {
    waited = BASS_StreamCreateURL(silent.url().c_str(), 0, engine::kStreamMetadata, nullptr);
    // Read on the connecting thread, because error codes are kept per thread and the main thread
    // could not see this one.
    waited_code = BASS_ErrorGetCode();
    returned.store(true);
  });
  // Once the silent station has a connection, the other thread is known to be inside its call, so
  // what follows really runs alongside it.
  ASSERT_TRUE(test::Eventually([&] { return silent.connections() > 0; }));

  // Meanwhile this thread plays a station from start to spectrum.
  const HSTREAM stream = Open(station.url());
  BASS_StreamPlay(stream, true, 0);
  ASSERT_TRUE(test::Eventually([&] { return PlayedSeconds(stream) > 0.3; }));
  std::array<float, 512> bands{};
  EXPECT_EQ(BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024), 2048);
  EXPECT_EQ(BASS_ErrorGetCode(), 0u);
  EXPECT_FALSE(returned.load());  // still waiting for headers that never come

  ASSERT_TRUE(BASS_Free());
  EXPECT_TRUE(returned.load());  // BASS_Free waited for it to give up
  connecting.join();
  EXPECT_EQ(waited, 0u);
  EXPECT_NE(waited_code, 0u);
  EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() == before; }, 5s));
}

TEST(EngineThreads, ErrorCodesBelongToTheCallingThread) {
  test::DiskSound sound;
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
  EXPECT_EQ(BASS_StreamCreateURL("ftp://127.0.0.1/", 0, 0, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::IllegalParam));
  // Both start at 99, so the 0 expected from the first reading must have been written by the new
  // thread.
  uint32_t other_before = 99;
  uint32_t other_after = 99;
  std::thread other([&] {
    other_before = BASS_ErrorGetCode();
    BASS_StreamFree(4242);
    other_after = BASS_ErrorGetCode();
  });
  other.join();
  EXPECT_EQ(other_before, 0u);
  EXPECT_EQ(other_after, engine::Code(engine::ErrorCode::Handle));
  // This is the second reading of the same code, so it also shows that reading does not clear it.
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::IllegalParam));  // untouched by the other thread
  EXPECT_TRUE(BASS_Free());
  // A successful BASS_Free replaces the earlier IllegalParam with 0.
  EXPECT_EQ(BASS_ErrorGetCode(), 0u);
}

}  // namespace
}  // namespace sonavire
