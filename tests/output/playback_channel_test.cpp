// The buffering rules of one stream's output, driven the way the device callback drives
// them: a block of 1024 frames at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "output/playback_channel.h"

namespace sonavire::engine {
namespace {

constexpr int kRate = 44100;
constexpr size_t kBlock = 1024;
constexpr size_t kStart = kRate / 5;  // ~200 ms
constexpr size_t kRebuffer = kRate;   // ~1 s

using Status = PlaybackChannel::Status;

// Frames with left = value, right = value / 2.
std::vector<float> Frames(size_t count, float value) {
  std::vector<float> samples;
  for (size_t i = 0; i < count; ++i) {
    samples.push_back(value);
    samples.push_back(value / 2);
  }
  return samples;
}

// One device callback: a zeroed block mixed by the channel.
std::vector<float> Block(PlaybackChannel& channel) {
  std::vector<float> mix(kBlock * 2, 0.0f);
  channel.MixInto(mix);
  return mix;
}

// Long after any mix: RecentMono then gives the last frames handed to the device.
PlaybackChannel::Clock::time_point Later() { return PlaybackChannel::Clock::now() + std::chrono::hours(1); }

bool Silent(const std::vector<float>& mix) {
  return std::all_of(mix.begin(), mix.end(), [](float v) { return v == 0.0f; });
}

TEST(PlaybackChannel, PlaysOnlyAfterPlayAndAbout200MsBuffered) {
  PlaybackChannel channel(kRate, 2 * kRate);
  ASSERT_TRUE(channel.queue().Push(Frames(kStart - 1, 0.5f)));
  EXPECT_TRUE(Silent(Block(channel)));
  EXPECT_EQ(channel.status(), Status::Idle);

  channel.Play(true);  // the first play keeps what is queued
  EXPECT_EQ(channel.status(), Status::Buffering);
  EXPECT_TRUE(Silent(Block(channel)));
  EXPECT_EQ(channel.queue().frames(), kStart - 1);
  EXPECT_EQ(channel.frames_played(), 0u);

  ASSERT_TRUE(channel.queue().Push(Frames(1, 0.5f)));
  const std::vector<float> mix = Block(channel);
  EXPECT_EQ(channel.status(), Status::Playing);
  EXPECT_EQ(mix[0], 0.5f);
  EXPECT_EQ(mix[1], 0.25f);
  EXPECT_EQ(mix[2 * kBlock - 1], 0.25f);
  EXPECT_EQ(channel.frames_played(), kBlock);
}

// A device that takes more at first than ~200 ms (a sound server's two buffers) raises
// the start: nothing plays, and the device is not asked for, until that much is queued.
// The start never drops below ~200 ms nor rises past three quarters of the queue, which
// the queue could not reach while the device waits.
TEST(PlaybackChannel, ARaisedStartWaitsForItsFramesWithinItsBounds) {
  struct Row {
    size_t asked, start;
  };
  for (const Row row : {Row{2 * 8192 + kRate / 20, 2 * 8192 + kRate / 20}, Row{100, kStart},
                        Row{10 * kRate, 2 * kRate * 3 / 4}}) {
    SCOPED_TRACE(row.asked);
    PlaybackChannel channel(kRate, 2 * kRate);
    channel.set_start_frames(row.asked);
    EXPECT_EQ(channel.start_frames(), row.start);
    channel.Play(true);
    ASSERT_TRUE(channel.queue().Push(Frames(row.start - 1, 0.5f)));
    EXPECT_FALSE(channel.ReadyToSound());
    EXPECT_TRUE(Silent(Block(channel)));
    EXPECT_EQ(channel.status(), Status::Buffering);
    ASSERT_TRUE(channel.queue().Push(Frames(1, 0.5f)));
    EXPECT_TRUE(channel.ReadyToSound());
    EXPECT_EQ(Block(channel)[0], 0.5f);
    EXPECT_EQ(channel.status(), Status::Playing);
  }
}

TEST(PlaybackChannel, UnderrunPlaysSilenceAndWaitsForAboutASecond) {
  PlaybackChannel channel(kRate, 2 * kRate);
  channel.Play(false);
  ASSERT_TRUE(channel.queue().Push(Frames(kStart + 100, 0.5f)));
  size_t played = 0;
  while (channel.status() != Status::Stalled) {
    Block(channel);
    played += kBlock;
    ASSERT_LT(played, 2 * kStart + kBlock);
  }
  // The last block held the rest of the audio, then silence.
  EXPECT_EQ(channel.frames_played(), kStart + 100);
  EXPECT_TRUE(Silent(Block(channel)));

  ASSERT_TRUE(channel.queue().Push(Frames(kRebuffer - 1, 0.5f)));
  EXPECT_TRUE(Silent(Block(channel)));
  EXPECT_EQ(channel.status(), Status::Stalled);
  ASSERT_TRUE(channel.queue().Push(Frames(1, 0.5f)));
  EXPECT_FALSE(Silent(Block(channel)));
  EXPECT_EQ(channel.status(), Status::Playing);
  EXPECT_EQ(channel.frames_played(), kStart + 100 + kBlock);
}

TEST(PlaybackChannel, AfterTheDecoderFinishedTheRestPlaysOutAndTheChannelEnds) {
  for (const size_t left : {size_t{0}, size_t{10}, kStart / 2, kBlock * 3 + 5}) {
    SCOPED_TRACE(left);
    PlaybackChannel channel(kRate, 2 * kRate);
    ASSERT_TRUE(channel.queue().Push(Frames(left, 0.5f)));
    channel.queue().Finish();
    channel.Play(false);
    for (int block = 0; block < 10 && channel.status() != Status::Ended; ++block) Block(channel);
    EXPECT_EQ(channel.status(), Status::Ended);
    EXPECT_EQ(channel.frames_played(), left);
    channel.Play(true);  // an ended stream stays ended
    EXPECT_EQ(channel.status(), Status::Ended);
  }
}

TEST(PlaybackChannel, MixAddsToWhatIsThere) {
  PlaybackChannel channel(kRate, 2 * kRate);
  ASSERT_TRUE(channel.queue().Push(Frames(kStart, 0.5f)));
  channel.Play(false);
  std::vector<float> mix(kBlock * 2, 0.25f);
  channel.MixInto(mix);
  EXPECT_EQ(mix[0], 0.75f);
  EXPECT_EQ(mix[1], 0.5f);
}

TEST(PlaybackChannel, FlushOnAReplayDropsTheQueuedAudio) {
  PlaybackChannel channel(kRate, 2 * kRate);
  ASSERT_TRUE(channel.queue().Push(Frames(kRate, 0.5f)));
  channel.Play(true);
  Block(channel);
  channel.Play(false);  // no flush: goes on
  EXPECT_EQ(channel.status(), Status::Playing);
  channel.Play(true);
  EXPECT_EQ(channel.queue().frames(), 0u);
  EXPECT_EQ(channel.status(), Status::Buffering);
  EXPECT_TRUE(Silent(Block(channel)));
}

TEST(PlaybackChannel, RecentFramesAreTheLast1024PlayedAsMonoOldestFirst) {
  PlaybackChannel channel(kRate, 2 * kRate);
  std::array<float, kSpectrumFrames> recent;
  recent.fill(9.0f);
  channel.RecentMono(recent, Later());
  EXPECT_TRUE(std::all_of(recent.begin(), recent.end(), [](float v) { return v == 0.0f; }));

  // Frame n: left n, right n / 2, so the mono mix is 0.75 n.
  std::vector<float> samples;
  const size_t total = kStart + 300;
  for (size_t n = 0; n < total; ++n) {
    samples.push_back(static_cast<float>(n));
    samples.push_back(static_cast<float>(n) / 2);
  }
  ASSERT_TRUE(channel.queue().Push(samples));
  channel.Play(false);
  // Blocks until the audio runs out inside one: the rest of that block is silence.
  size_t blocks = 0;
  while (channel.status() != Status::Stalled) {
    Block(channel);
    ++blocks;
  }
  channel.RecentMono(recent, Later());
  const size_t silence = blocks * kBlock - total;
  ASSERT_LT(silence, kSpectrumFrames);
  for (size_t i = 0; i < kSpectrumFrames; ++i) {
    const size_t back = kSpectrumFrames - i;  // frames before the end of what was handed out
    const float expected = back <= silence ? 0.0f : 0.75f * static_cast<float>(total - (back - silence));
    ASSERT_EQ(recent[i], expected) << "index " << i;
  }

  // Stalled blocks are silence just played.
  Block(channel);
  channel.RecentMono(recent, Later());
  EXPECT_TRUE(std::all_of(recent.begin(), recent.end(), [](float v) { return v == 0.0f; }));
}

// The spectrum reads the recent frames while the device thread mixes. Frame n (from 1)
// is n on both sides, so every copy must be one stretch of what was played: zeros only
// before the first frame, then n, n+1, ... without a gap, and no copy older than one read
// before it. A copy taken while the device thread was writing it would show a seam.
TEST(PlaybackChannel, RecentFramesReadDuringMixesAreAlwaysOneWholeStretch) {
  constexpr size_t kMixFrames = 700;  // not a divisor of the 1024 recent frames
  constexpr size_t kMixes = 4000;
  PlaybackChannel channel(kRate, 2 * kRate);
  uint64_t next = 1;
  auto push = [&](size_t count) {
    std::vector<float> samples;
    for (size_t i = 0; i < count; ++i, ++next) {
      samples.push_back(static_cast<float>(next));
      samples.push_back(static_cast<float>(next));
    }
    ASSERT_TRUE(channel.queue().Push(samples));
  };
  push(kStart);
  channel.Play(false);
  std::atomic<bool> done{false};
  std::thread device([&] {
    std::vector<float> mix(kMixFrames * 2);
    for (size_t i = 0; i < kMixes; ++i) {
      push(kMixFrames);  // the queue never runs dry
      std::fill(mix.begin(), mix.end(), 0.0f);
      channel.MixInto(mix);
    }
    done.store(true);
  });

  std::array<float, kSpectrumFrames> recent;
  float newest = 0.0f;
  size_t reads = 0;
  size_t bad = 0;
  auto check = [&] {
    channel.RecentMono(recent, Later());
    ++reads;
    size_t first = 0;
    while (first < kSpectrumFrames && recent[first] == 0.0f) ++first;
    bool whole = first == kSpectrumFrames || first == 0 || recent[first] == 1.0f;
    for (size_t i = first + 1; i < kSpectrumFrames && whole; ++i) whole = recent[i] == recent[i - 1] + 1.0f;
    whole = whole && recent.back() >= newest;
    if (!whole && bad++ == 0) {
      ADD_FAILURE() << "read " << reads << " is not one stretch: starts " << recent[first] << " at " << first
                    << ", ends " << recent.back() << " after " << newest;
    }
    newest = recent.back();
  };
  while (!done.load()) check();
  device.join();
  check();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(channel.status(), Status::Playing);
  EXPECT_EQ(newest, static_cast<float>(kMixes * kMixFrames));  // the last mix is what the reader sees
}

// A device with a long buffer takes 8192 frames at a time and plays them over 186 ms:
// the spectrum shows the frames heard at the moment asked, not the end of the block the
// device took last. Frame n (from 1) is n on both sides.
TEST(PlaybackChannel, RecentFramesFollowTheTimeIntoALongMix) {
  constexpr size_t kLongMix = PlaybackChannel::kLongestMixFrames;
  PlaybackChannel channel(kRate, 4 * kRate);
  std::vector<float> samples;
  for (size_t n = 1; n <= 3 * kLongMix; ++n) {
    samples.push_back(static_cast<float>(n));
    samples.push_back(static_cast<float>(n));
  }
  ASSERT_TRUE(channel.queue().Push(samples));
  channel.Play(false);
  std::vector<float> mix(2 * kLongMix);
  channel.MixInto(mix);  // frames 1 to 8192
  std::fill(mix.begin(), mix.end(), 0.0f);
  const auto before = PlaybackChannel::Clock::now();
  channel.MixInto(mix);  // frames 8193 to 16384
  const auto after = PlaybackChannel::Clock::now();
  // The mix ran somewhere between `before` and `after`: counted from `after`, the frames
  // heard may be more by as many as the mix took (and one less, rounded down).
  const auto slack = static_cast<float>(std::chrono::duration<double>(after - before).count() * kRate) + 1.0f;

  std::array<float, kSpectrumFrames> recent;
  struct Case {
    const char* when;
    PlaybackChannel::Clock::time_point now;
    float last_frame;  // the newest frame heard then, counted from `after`
  };
  const auto at = [&](double seconds) {
    return after + std::chrono::duration_cast<PlaybackChannel::Clock::duration>(
                       std::chrono::duration<double>(seconds));
  };
  for (const Case& c : {Case{"before the mix", before - std::chrono::seconds(1), float{kLongMix}},
                        Case{"a tenth of a second in", at(0.1), kLongMix + 0.1f * kRate},
                        Case{"long after", at(10.0), float{2 * kLongMix}}}) {
    SCOPED_TRACE(c.when);
    channel.RecentMono(recent, c.now);
    EXPECT_GE(recent.back(), c.last_frame - 1.0f);
    EXPECT_LE(recent.back(), std::min(c.last_frame + slack, float{2 * kLongMix}));
    for (size_t i = 1; i < kSpectrumFrames; ++i) ASSERT_EQ(recent[i], recent[i - 1] + 1.0f) << "index " << i;
  }
}

// The device's owner hears of a start once per Play, when the start is queued (or the
// decoder has finished with less), whoever made it so: the decoder's queueing, or a Play
// of audio queued before.
TEST(PlaybackChannel, TellsItsDemandOncePerPlayWhenTheStartIsReady) {
  struct Counter : SoundDemand {
    void AudioReady() noexcept override { ++calls; }
    int calls = 0;
  };
  {
    SCOPED_TRACE("queued after Play");
    Counter demand;
    PlaybackChannel channel(kRate, 2 * kRate);
    channel.set_demand(&demand);
    ASSERT_TRUE(channel.Queue(Frames(kStart, 0.5f)));  // not played yet
    EXPECT_EQ(demand.calls, 0);
    EXPECT_FALSE(channel.ReadyToSound());
    EXPECT_FALSE(channel.ready_at());
    channel.Play(true);
    EXPECT_EQ(demand.calls, 1);
    EXPECT_TRUE(channel.ReadyToSound());
    EXPECT_TRUE(channel.ready_at());
    ASSERT_TRUE(channel.Queue(Frames(kStart, 0.5f)));
    channel.Play(false);  // under way: no new start
    EXPECT_EQ(demand.calls, 1);
    EXPECT_FALSE(channel.first_mix_at());
    Block(channel);
    EXPECT_TRUE(channel.first_mix_at());
    channel.Play(true);  // flushed: a new start, told once it is queued again
    ASSERT_TRUE(channel.Queue(Frames(kStart - 1, 0.5f)));
    EXPECT_EQ(demand.calls, 1);
    EXPECT_TRUE(channel.Active());
    EXPECT_FALSE(channel.ReadyToSound());
    ASSERT_TRUE(channel.Queue(Frames(1, 0.5f)));
    ASSERT_TRUE(channel.Queue(Frames(1, 0.5f)));
    EXPECT_EQ(demand.calls, 2);
  }
  {
    SCOPED_TRACE("a short stream that ended");
    Counter demand;
    PlaybackChannel channel(kRate, 2 * kRate);
    channel.set_demand(&demand);
    channel.Play(true);
    ASSERT_TRUE(channel.Queue(Frames(10, 0.5f)));
    EXPECT_EQ(demand.calls, 0);
    channel.FinishQueue();
    EXPECT_EQ(demand.calls, 1);
    EXPECT_TRUE(channel.ReadyToSound());
    Block(channel);
    EXPECT_EQ(channel.status(), Status::Ended);
    EXPECT_FALSE(channel.Active());
    EXPECT_FALSE(channel.ReadyToSound());
  }
}

}  // namespace
}  // namespace sonavire::engine

namespace sonavire::engine {
namespace {

using std::chrono::milliseconds;

// A mix as the device thread makes it, with the clock read just before and after.
struct TimedMix {
  PlaybackChannel::Clock::time_point before, after;
};
TimedMix TimedBlock(PlaybackChannel& channel) {
  TimedMix mix{PlaybackChannel::Clock::now(), {}};
  Block(channel);
  mix.after = PlaybackChannel::Clock::now();
  return mix;
}

// Frames at the output rate in a duration, rounded down.
uint64_t FramesIn(PlaybackChannel::Clock::duration length) {
  return static_cast<uint64_t>(std::max<double>(0.0, std::chrono::duration<double>(length).count() * kRate));
}

TEST(PlaybackChannel, TheFrameHeardFollowsTheMixesAndTheDevicesLatency) {
  PlaybackChannel channel(kRate, 2 * kRate);
  EXPECT_EQ(channel.HeardFrame(PlaybackChannel::Clock::now(), 0), 0u);
  EXPECT_FALSE(channel.WhenHeard(0, 0).has_value());
  channel.Play(false);
  ASSERT_TRUE(channel.queue().Push(Frames(kStart + 2 * kBlock, 0.5f)));
  Block(channel);
  const TimedMix mix = TimedBlock(channel);  // frames kBlock .. 2 kBlock

  // 10 ms after the mix, 441 of its frames have played (less the time the mix took).
  const auto at = mix.before + milliseconds(10);
  const uint64_t heard = channel.HeardFrame(at, 0);
  EXPECT_GE(heard, kBlock + FramesIn(milliseconds(10) - (mix.after - mix.before)));
  EXPECT_LE(heard, kBlock + FramesIn(milliseconds(10)) + 1);
  // With 10 ms of latency the mix has only just begun to play; with 20 ms the end of the
  // one before plays; long after, everything handed over has been heard, and no more.
  EXPECT_LE(channel.HeardFrame(at, FramesIn(milliseconds(10))), kBlock + 2);
  EXPECT_LT(channel.HeardFrame(at, FramesIn(milliseconds(20))), kBlock);
  EXPECT_GT(channel.HeardFrame(at, FramesIn(milliseconds(20))),
            kBlock - FramesIn(milliseconds(10)) - FramesIn(mix.after - mix.before) - 2);
  EXPECT_EQ(channel.HeardFrame(Later(), 0), 2 * kBlock);
  EXPECT_EQ(channel.HeardFrame(Later(), FramesIn(milliseconds(20))), 2 * kBlock);

  // WhenHeard is the moment HeardFrame passes a frame: in the latest mix, in the one
  // before (with latency), and still queued (as if the device went on playing).
  for (const uint64_t latency : {uint64_t{0}, uint64_t{441}, uint64_t{1500}}) {
    for (const uint64_t frame : {kBlock + 100, 2 * kBlock - 1, kBlock - 50, 2 * kBlock + 300}) {
      SCOPED_TRACE(testing::Message() << "latency " << latency << ", frame " << frame);
      const std::optional<PlaybackChannel::Clock::time_point> when = channel.WhenHeard(frame, latency);
      ASSERT_TRUE(when.has_value());
      if (frame < 2 * kBlock) {
        EXPECT_GT(channel.HeardFrame(*when + std::chrono::microseconds(100), latency), frame);
        EXPECT_LE(channel.HeardFrame(*when - milliseconds(1), latency), frame);
      } else {
        EXPECT_NEAR(std::chrono::duration<double>(*when - mix.after).count(),
                    static_cast<double>(frame + 1 - kBlock + latency) / kRate, 0.002);
      }
    }
  }
}

TEST(PlaybackChannel, DroppedFramesAreSkippedAndSilenceMovesNothing) {
  PlaybackChannel channel(kRate, 2 * kRate);
  channel.Play(false);
  ASSERT_TRUE(channel.queue().Push(Frames(kStart + 5000, 0.5f)));
  Block(channel);
  Block(channel);
  EXPECT_EQ(channel.HeardFrame(Later(), 0), 2 * kBlock);

  // A flush drops what is queued: the frames after it come out with numbers after the
  // dropped ones, and buffering anew (silence) hears nothing of them.
  channel.Play(true);
  EXPECT_EQ(channel.queue().frames_taken(), kStart + 5000);
  Block(channel);
  EXPECT_EQ(channel.HeardFrame(Later(), 0), kStart + 5000);
  ASSERT_TRUE(channel.queue().Push(Frames(kStart + 100, 0.5f)));
  Block(channel);
  EXPECT_EQ(channel.HeardFrame(Later(), 0), kStart + 5000 + kBlock);
  // Run dry: the audio left, then silence, which moves nothing.
  while (channel.status() != Status::Stalled) Block(channel);
  EXPECT_EQ(channel.HeardFrame(Later(), 0), channel.queue().frames_pushed());
  Block(channel);
  EXPECT_EQ(channel.HeardFrame(Later(), 0), channel.queue().frames_pushed());
  EXPECT_EQ(channel.queue().frames_pushed(), kStart + 5000 + kStart + 100);
}

}  // namespace
}  // namespace sonavire::engine
