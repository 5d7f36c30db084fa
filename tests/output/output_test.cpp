// The sound device through SDL's disk driver: what the mixer hands over is what lands in
// the file, silence where no channel plays, and no thread stays behind.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "error/engine_error.h"
#include "output/output.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire::engine {
namespace {

constexpr int kRate = 44100;

std::vector<float> Tone(double hz, double seconds, float amplitude) {
  std::vector<float> samples;
  const auto frames = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    samples.push_back(value);
    samples.push_back(value);
  }
  return samples;
}

TEST(Output, WritesTheChannelsAudioAndSilenceAroundIt) {
  test::DiskSound sound;
  const int threads_before = test::ThreadCount();
  auto channel = std::make_shared<PlaybackChannel>(kRate, 2 * kRate);
  {
    Output output(kRate);
    output.Attach(channel);
    ASSERT_TRUE(channel->queue().Push(Tone(1000.0, 1.0, 0.5f)));
    channel->queue().Finish();
    channel->Play(false);
    output.Open();
    EXPECT_TRUE(test::Eventually([&] { return channel->status() == PlaybackChannel::Status::Ended; }));
    output.Detach(channel.get());
  }
  EXPECT_EQ(test::ThreadCount(), threads_before);
  EXPECT_EQ(channel->frames_played(), static_cast<uint64_t>(kRate));

  const std::vector<float> written = test::ReadFloats(sound.file);
  // Find the tone: the first sample that is not silence, and a second of it from there.
  size_t start = 0;
  while (start < written.size() && written[start] == 0.0f) ++start;
  ASSERT_GE(written.size(), start + 2 * kRate);
  EXPECT_NEAR(test::DominantFrequency(written.data() + start, kRate, 2, kRate), 1000.0, 10.0);
  float loudest = 0.0f;
  for (size_t i = start; i < start + 2 * kRate; ++i) loudest = std::max(loudest, std::abs(written[i]));
  EXPECT_NEAR(loudest, 0.5f, 0.001f);
  // After the tone only silence.
  for (size_t i = start + 2 * kRate; i < written.size(); ++i) ASSERT_EQ(written[i], 0.0f) << "sample " << i;
}

TEST(Output, DetachedChannelIsNoLongerMixed) {
  test::DiskSound sound;
  auto channel = std::make_shared<PlaybackChannel>(kRate, 2 * kRate);
  Output output(kRate);
  output.Attach(channel);
  ASSERT_TRUE(channel->queue().Push(Tone(500.0, 1.5, 0.5f)));
  channel->Play(false);
  output.Open();
  ASSERT_TRUE(test::Eventually([&] { return channel->frames_played() > 0; }));
  output.Detach(channel.get());
  const uint64_t played = channel->frames_played();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more is played: only time shows it
  EXPECT_EQ(channel->frames_played(), played);
}

// Channels come and go while the device runs, each freed as soon as Detach returns: a
// callback still mixing a freed channel is a use after free (the sanitizer build reports
// it), and a slot that Detach does not give back runs the output out of slots.
TEST(Output, ChannelsFreedRightAfterDetachWhileTheDeviceRuns) {
  test::DiskSound sound;
  Output output(kRate);
  output.Open();
  const std::vector<float> tone = Tone(440.0, 0.3, 0.25f);
  auto lasting = std::make_shared<PlaybackChannel>(kRate, 2 * kRate);
  ASSERT_TRUE(lasting->queue().Push(tone));
  lasting->Play(false);
  output.Attach(lasting);
  for (size_t round = 0; round < 3 * Output::kMaxChannels; ++round) {
    auto channel = std::make_shared<PlaybackChannel>(kRate, kRate);
    ASSERT_TRUE(channel->queue().Push(tone));
    channel->Play(false);
    output.Attach(channel);
    if (round % 16 == 0) {
      ASSERT_TRUE(test::Eventually([&] { return channel->frames_played() > 0; }));
    }
    output.Detach(channel.get());
    channel.reset();
  }
  EXPECT_GT(lasting->frames_played(), 0u);
  output.Detach(lasting.get());
}

// Closed, the device has no thread and mixes nothing; opened again, it goes on with the
// channel where it was. Every device thread has ended once the output is gone.
TEST(Output, ClosedItMixesNothingAndOpenedAgainItGoesOn) {
  test::DiskSound sound;
  const int threads_before = test::ThreadCount();
  auto channel = std::make_shared<PlaybackChannel>(kRate, 4 * kRate);
  {
    Output output(kRate);
    output.Attach(channel);
    ASSERT_TRUE(channel->queue().Push(Tone(440.0, 3.0, 0.25f)));
    channel->Play(false);
    EXPECT_FALSE(output.is_open());
    EXPECT_TRUE(output.SoundWanted());  // the start is queued
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const uint64_t before = channel->frames_played();
      output.Open();
      EXPECT_TRUE(output.is_open());
      ASSERT_TRUE(test::Eventually([&] { return channel->frames_played() > before; }));
      output.Close();
      EXPECT_FALSE(output.is_open());
      const uint64_t closed_at = channel->frames_played();
      std::this_thread::sleep_for(
          std::chrono::milliseconds(300));  // nothing more is played: only time shows it
      EXPECT_EQ(channel->frames_played(), closed_at);
    }
    output.Detach(channel.get());
    EXPECT_FALSE(output.SoundWanted());
  }
  EXPECT_EQ(test::ThreadCount(), threads_before) << test::ThreadNames();
}

TEST(Output, AttachBeyondTheSlotsFailsAndADetachMakesRoom) {
  test::DiskSound sound;
  Output output(kRate);
  std::vector<std::shared_ptr<PlaybackChannel>> channels;
  for (size_t i = 0; i <= Output::kMaxChannels; ++i)
    channels.push_back(std::make_shared<PlaybackChannel>(kRate, 16));
  for (size_t i = 0; i < Output::kMaxChannels; ++i) output.Attach(channels[i]);
  try {
    output.Attach(channels.back());
    FAIL() << "attached more channels than there are slots";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Memory);
  }
  output.Detach(channels[3].get());
  EXPECT_NO_THROW(output.Attach(channels.back()));
  // The output keeps attached channels alive until they are detached.
  const std::weak_ptr<PlaybackChannel> kept = channels.back();
  channels.clear();
  EXPECT_FALSE(kept.expired());
  output.Detach(kept.lock().get());
  EXPECT_TRUE(kept.expired());
}

TEST(Output, NoSuchDriverIsNoDevice) {
  test::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  try {
    Output output(kRate);
    FAIL() << "opened a device";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::NoDevice);
  }
  // The failure left nothing half open: the next device opens.
  test::DiskSound sound;
  EXPECT_NO_THROW(Output output(kRate));
}

}  // namespace
}  // namespace sonavire::engine
