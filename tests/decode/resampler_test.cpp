// Decoded frames of any shape become stereo float at the output rate, also when the
// shape changes in the middle of a stream, as HE-AAC's rate does after its first frames.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "decode/resampler.h"
#include "error/engine_error.h"
#include "test_station.h"

namespace sonavire::engine {
namespace {

constexpr int kOutputRate = 44100;

// A frame of a sine at `hz`, starting at sample `first` of the tone.
FramePtr ToneFrame(AVSampleFormat format, int rate, int channels, int samples, double hz, int64_t first) {
  FramePtr frame = MakeFrame();
  frame->format = format;
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  av_channel_layout_default(&frame->ch_layout, channels);
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("av_frame_get_buffer");
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  for (int i = 0; i < samples; ++i) {
    const double value = 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(first + i) / rate);
    for (int c = 0; c < channels; ++c) {
      const int plane = planar ? c : 0;
      const int index = planar ? i : i * channels + c;
      switch (format) {
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(frame->extended_data[plane])[index] = static_cast<float>(value);
          break;
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(frame->extended_data[plane])[index] =
              static_cast<int16_t>(value * 32767);
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(frame->extended_data[plane])[index] =
              static_cast<int32_t>(value * 2147483647.0);
          break;
        default:
          throw std::runtime_error("format not in this test");
      }
    }
  }
  return frame;
}

struct Piece {
  AVSampleFormat format;
  int rate;
  int channels;
};

// Converts `seconds` of the tone in 1024-sample frames of the piece's shape.
void Feed(Resampler& resampler, const Piece& piece, double seconds, double hz, std::vector<float>& out) {
  const auto total = static_cast<int64_t>(seconds * piece.rate);
  for (int64_t first = 0; first < total; first += 1024) {
    const FramePtr frame = ToneFrame(piece.format, piece.rate, piece.channels, 1024, hz, first);
    const auto audio = resampler.Convert(*frame);
    out.insert(out.end(), audio.begin(), audio.end());
  }
}

TEST(Resampler, EveryShapeComesOutAsStereoAtTheOutputRate) {
  const Piece pieces[] = {
      {AV_SAMPLE_FMT_FLTP, 44100, 2}, {AV_SAMPLE_FMT_FLTP, 22050, 1}, {AV_SAMPLE_FMT_S16, 48000, 2},
      {AV_SAMPLE_FMT_S16P, 8000, 1},  {AV_SAMPLE_FMT_S32, 96000, 2},  {AV_SAMPLE_FMT_FLT, 32000, 6},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(testing::Message() << av_get_sample_fmt_name(piece.format) << " " << piece.rate << " Hz "
                                    << piece.channels << " ch");
    Resampler resampler(kOutputRate);
    std::vector<float> out;
    Feed(resampler, piece, 2.0, 1000.0, out);
    const auto tail = resampler.Drain();
    out.insert(out.end(), tail.begin(), tail.end());
    ASSERT_EQ(out.size() % 2, 0u);
    const size_t frames = out.size() / 2;
    // Whole input frames of 1024 samples: up to one frame more than two seconds.
    EXPECT_NEAR(static_cast<double>(frames), 2.0 * kOutputRate, 1024.0 * kOutputRate / piece.rate + 64);
    EXPECT_NEAR(test::DominantFrequency(out.data(), frames, 2, kOutputRate), 1000.0, 10.0);
  }
}

TEST(Resampler, ShapeChangeMidStreamKeepsTheToneAndTheTime) {
  // 22050 Hz mono for a second (HE-AAC before its SBR is known), then 44100 Hz stereo.
  Resampler resampler(kOutputRate);
  std::vector<float> first;
  Feed(resampler, {AV_SAMPLE_FMT_FLTP, 22050, 1}, 1.0, 600.0, first);
  std::vector<float> second;
  Feed(resampler, {AV_SAMPLE_FMT_FLTP, 44100, 2}, 1.0, 900.0, second);
  const auto tail = resampler.Drain();
  second.insert(second.end(), tail.begin(), tail.end());

  EXPECT_NEAR(test::DominantFrequency(first.data(), first.size() / 2, 2, kOutputRate), 600.0, 6.0);
  EXPECT_NEAR(test::DominantFrequency(second.data(), second.size() / 2, 2, kOutputRate), 900.0, 9.0);
  const double seconds = static_cast<double>(first.size() + second.size()) / 2 / kOutputRate;
  EXPECT_NEAR(seconds, 2.0, 0.05);
}

TEST(Resampler, FrameWithoutARateIsRefused) {
  Resampler resampler(kOutputRate);
  FramePtr frame = ToneFrame(AV_SAMPLE_FMT_FLTP, 44100, 2, 64, 440.0, 0);
  frame->sample_rate = 0;
  try {
    resampler.Convert(*frame);
    FAIL() << "converted a frame without a rate";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.code(), ErrorCode::Format);
  }
}

}  // namespace
}  // namespace sonavire::engine
