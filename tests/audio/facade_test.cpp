// The engine's calls around BASS_Init and BASS_Free, and the answers for handles that
// are not streams: every failure has its code and its failure value.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "audio/facade.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire {
namespace {

constexpr int kRate = 44100;

// Every call that needs BASS_Init, with whether it reported failure.
struct Call {
  const char* name;
  std::function<bool()> failed;
};

std::vector<Call> CallsOn(HSTREAM handle) {
  return {
      {"BASS_Start", [] { return !BASS_Start(); }},
      {"BASS_StreamCreateURL", [] { return BASS_StreamCreateURL("http://127.0.0.1:1/", 0, 0, nullptr) == 0; }},
      {"BASS_StreamFree", [=] { return !BASS_StreamFree(handle); }},
      {"BASS_StreamPlay", [=] { return !BASS_StreamPlay(handle, true, 0); }},
      {"BASS_StreamGetTags 4", [=] { return BASS_StreamGetTags(handle, engine::kTagsHttp) == nullptr; }},
      {"BASS_StreamGetTags 5", [=] { return BASS_StreamGetTags(handle, engine::kTagsIcyMeta) == nullptr; }},
      {"BASS_StreamGetFilePosition", [=] { return BASS_StreamGetFilePosition(handle, 0) == UINT64_MAX; }},
      {"BASS_ChannelGetPosition", [=] { return BASS_ChannelGetPosition(handle) == UINT64_MAX; }},
      {"BASS_ChannelBytes2Seconds", [=] { return BASS_ChannelBytes2Seconds(handle, 1000) < 0; }},
      {"BASS_ChannelIsActive", [=] { return BASS_ChannelIsActive(handle) == 0; }},
      {"BASS_ChannelGetData",
       [=] {
         std::array<float, 512> bands;
         bands.fill(7.0f);
         const bool failed = BASS_ChannelGetData(handle, bands.data(), engine::kDataFft1024) == -1;
         return failed && bands[0] == 7.0f;  // nothing written
       }},
      {"BASS_Free", [] { return !BASS_Free(); }},
  };
}

TEST(Facade, EveryCallBeforeInitFailsWithCode8) {
  for (const Call& call : CallsOn(1)) {
    SCOPED_TRACE(call.name);
    EXPECT_TRUE(call.failed());
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::NotInit));
  }
  // The load figure needs no device: it is the engine threads' load, none here.
  EXPECT_GE(BASS_GetCPU(), 0.0f);
  EXPECT_EQ(BASS_ErrorGetCode(), 0u);
}

TEST(Facade, InitTwiceFreeTwiceAndInitAgain) {
  test::DiskSound sound;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), 0u);
    EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::AlreadyInit));
    EXPECT_TRUE(BASS_Start());
    EXPECT_EQ(BASS_ErrorGetCode(), 0u);
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::NotInit));
  }
}

TEST(Facade, InitWithoutASoundDriverFailsWithCode3AndTheNextInitWorks) {
  for (const char* driver : {"no-such-driver", "disk-but-not-quite"}) {
    SCOPED_TRACE(driver);
    test::ScopedEnv bad("SDL_AUDIODRIVER", driver);
    EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::NoDevice));
    EXPECT_FALSE(BASS_Start());
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::NotInit));
  }
  test::DiskSound sound;
  EXPECT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
  EXPECT_TRUE(BASS_Free());
}

TEST(Facade, InitRefusesOtherDevicesAndRates) {
  test::DiskSound sound;
  struct Case {
    int device;
    uint32_t rate;
    uint32_t code;
  };
  for (const Case c : {Case{0, kRate, 23}, Case{2, kRate, 23}, Case{-2, kRate, 23}, Case{-1, 100, 20},
                       Case{-1, 1'000'000, 20}}) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << ", " << c.rate << " Hz");
    EXPECT_FALSE(BASS_Init(c.device, c.rate, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  EXPECT_FALSE(BASS_Free());  // none of them opened anything
}

TEST(Facade, HandlesThatAreNotStreamsFailWithCode5) {
  test::DiskSound sound;
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
  for (const HSTREAM handle : {HSTREAM{0}, HSTREAM{1}, HSTREAM{0xFFFFFFFF}}) {
    for (const Call& call : CallsOn(handle)) {
      const std::string name = call.name;
      if (name == "BASS_Start" || name == "BASS_StreamCreateURL" || name == "BASS_Free") continue;
      SCOPED_TRACE(name + " on handle " + std::to_string(handle));
      EXPECT_TRUE(call.failed());
      EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Handle));
    }
  }
  EXPECT_TRUE(BASS_Free());
}

TEST(Facade, StreamFiguresAndTagPointers) {
  test::DiskSound sound;
  test::StationConfig config;
  config.title_period_seconds = 0.5;
  config.metaint = 1024;
  test::TestStation station(config);
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr));
  const HSTREAM stream = BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr);
  ASSERT_NE(stream, 0u);

  // Output bytes are 44100 stereo float frames a second.
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, 44100 * 8), 1.0);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, 0), 0.0);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, 3 * 44100 * 8 / 2), 1.5);
  // Not played yet: nothing handed to the device, not active, no spectrum.
  EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);
  EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
  std::array<float, 512> bands{};
  EXPECT_EQ(BASS_ChannelGetData(stream, bands.data(), engine::kDataFft1024), -1);
  // Requests other than the 1024-point spectrum and modes other than 0 are refused.
  EXPECT_EQ(BASS_ChannelGetData(stream, bands.data(), 0x80000003), -1);
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::IllegalParam));
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, 1), UINT64_MAX);
  EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::IllegalParam));
  EXPECT_EQ(BASS_StreamGetTags(stream, 3), nullptr);

  // The same headers come back at the same address; the caller need not copy them
  // before the next call.
  const char* headers = BASS_StreamGetTags(stream, engine::kTagsHttp);
  ASSERT_NE(headers, nullptr);
  const std::string copy(headers);
  EXPECT_EQ(BASS_StreamGetTags(stream, engine::kTagsHttp), headers);
  EXPECT_EQ(BASS_ErrorGetCode(), 0u);
  // A title read before a change stays readable, unchanged, until this thread asks again.
  ASSERT_TRUE(test::Eventually([&] { return BASS_StreamGetTags(stream, engine::kTagsIcyMeta) != nullptr; }));
  const char* title = BASS_StreamGetTags(stream, engine::kTagsIcyMeta);
  const std::string title_copy(title);
  std::thread other([&] {
    // Another thread's reads do not move this thread's copy.
    for (int i = 0; i < 20; ++i) {
      BASS_StreamGetTags(stream, engine::kTagsIcyMeta);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  other.join();
  EXPECT_EQ(std::string(title), title_copy);
  EXPECT_NE(std::string(BASS_StreamGetTags(stream, engine::kTagsIcyMeta)), title_copy);  // the titles moved on
  EXPECT_EQ(std::string(headers), copy);
  EXPECT_TRUE(BASS_Free());
}

}  // namespace
}  // namespace sonavire
