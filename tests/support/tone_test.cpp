// The tone the station encodes, and the frequency check tests rely on to hear it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "audio_decoder.h"
#include "test_station.h"

namespace sonavire::test {
namespace {

// Every channel gets the same value, interleaved, so the vector holds frames times channels
// floats. The phase comes from the frame number, not from a running sum, so rounding errors do not
// build up over a long tone.
std::vector<float> Sine(double hz, double seconds, int sample_rate, int channels, double amplitude = 0.5) {
  const auto frames = static_cast<size_t>(seconds * sample_rate);
  std::vector<float> samples(frames * static_cast<size_t>(channels));
  for (size_t frame = 0; frame < frames; ++frame) {
    const double value =
        amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / sample_rate);
    for (int channel = 0; channel < channels; ++channel) {
      samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)] =
          static_cast<float>(value);
    }
  }
  return samples;
}

struct FrequencyCase {
  double hz;
  double seconds;
  int sample_rate;
  int channels;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of FrequencyCase.
void PrintTo(const FrequencyCase& tone, std::ostream* out) {
  *out << tone.hz << " Hz, " << tone.seconds << " s, " << tone.sample_rate << " Hz, " << tone.channels
       << " channel(s)";
}

class DominantFrequencyOfSine : public testing::TestWithParam<FrequencyCase> {};

// The tolerance is 0.1 %, so 0.44 Hz at 440 Hz. The bins of a 4096-sample block at 44100 Hz lie
// 10.77 Hz apart and the one nearest 440 Hz sits at 441.43 Hz, so giving back the centre of the
// loudest bin of such a block would fail.
TEST_P(DominantFrequencyOfSine, FindsTheToneBetweenBins) {
  const FrequencyCase& tone = GetParam();
  const std::vector<float> samples = Sine(tone.hz, tone.seconds, tone.sample_rate, tone.channels);
  const double found =
      DominantFrequency(samples.data(), samples.size() / tone.channels, tone.channels, tone.sample_rate);
  EXPECT_NEAR(found, tone.hz, tone.hz * 0.001);
}

INSTANTIATE_TEST_SUITE_P(Tones, DominantFrequencyOfSine,
                         testing::Values(FrequencyCase{440.0, 3.0, 44100, 2},
                                         FrequencyCase{1000.0, 3.0, 48000, 1},
                                         FrequencyCase{441.7, 0.1, 44100, 2},  // one 4096 block
                                         FrequencyCase{63.0, 2.0, 22050, 1},
                                         FrequencyCase{7919.0, 1.0, 44100, 6}),
                         [](const testing::TestParamInfo<FrequencyCase>& info) {
                           // A test name may hold no decimal point, so the frequency is written in
                           // tenths of a hertz: 441.7 Hz on two channels becomes 4417dHz_2ch.
                           // Cases alike in both numbers would clash, as names must be unique.
                           return std::to_string(static_cast<int>(info.param.hz * 10)) + "dHz_" +
                                  std::to_string(info.param.channels) + "ch";
                         });

TEST(DominantFrequency, HearsTheToneThroughNoiseAndAWeakerTone) {
  std::vector<float> samples = Sine(1000.0, 2.0, 44100, 1, 0.3);
  const std::vector<float> weaker = Sine(3000.0, 2.0, 44100, 1, 0.1);
  // The fixed seed draws the same noise on each run, so a failure can be repeated.
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  for (size_t index = 0; index < samples.size(); ++index) {
    samples[index] += weaker[index] + noise(generator);
  }
  EXPECT_NEAR(DominantFrequency(samples.data(), samples.size(), 1, 44100), 1000.0, 1.0);
}

TEST(DominantFrequency, IsZeroForSilenceAndForTooLittleAudio) {
  const std::vector<float> silence(2 * 44100 * 2, 0.0f);
  EXPECT_EQ(DominantFrequency(silence.data(), silence.size() / 2, 2, 44100), 0.0);
  const std::vector<float> short_tone = Sine(440.0, 4095.0 / 44100.0, 44100, 2);
  // Sine drops the fraction of a frame, so a product just under 4095 would leave 4094 frames. This
  // makes sure the tone is exactly one frame short of a 4096-sample block.
  ASSERT_EQ(short_tone.size(), 4095u * 2);
  EXPECT_EQ(DominantFrequency(short_tone.data(), 4095, 2, 44100), 0.0);
  EXPECT_EQ(DominantFrequency(nullptr, 0, 2, 44100), 0.0);
}

TEST(DominantFrequency, MixesChannelsToMono) {
  // Opposite channels cancel in the mono mix; the tone on one channel only still counts.
  std::vector<float> samples = Sine(500.0, 1.0, 44100, 2);
  // Odd indices are the second channel. Negating a float is exact, so each pair sums to exactly
  // zero and the check below needs no tolerance.
  for (size_t index = 1; index < samples.size(); index += 2) samples[index] = -samples[index - 1];
  EXPECT_EQ(DominantFrequency(samples.data(), samples.size() / 2, 2, 44100), 0.0);
  for (size_t index = 1; index < samples.size(); index += 2) samples[index] = 0.0f;
  EXPECT_NEAR(DominantFrequency(samples.data(), samples.size() / 2, 2, 44100), 500.0, 0.5);
}

struct EncodeCase {
  Codec codec;
  const char* format_name;  // what FFmpeg's probe should call the bytes
  double hz;
  int sample_rate;
  int channels;
  // Differs from sample_rate for Opus, which is decoded at 48000 Hz although its tone is made at
  // 44100 Hz.
  int expected_rate;
};

void PrintTo(const EncodeCase& encode, std::ostream* out) { *out << CodecName(encode.codec); }

class EncodedTone : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodedTone, DecodesBackToTheToneForItsWholeLength) {
  const EncodeCase& encode = GetParam();
  constexpr double kSeconds = 3.0;
  const std::vector<uint8_t> bytes =
      EncodeTone(encode.codec, encode.hz, kSeconds, encode.sample_rate, encode.channels, 128);
  const DecodedAudio decoded = DecodeAudio(bytes);
  EXPECT_EQ(decoded.format_name, encode.format_name);
  EXPECT_EQ(decoded.decode_errors, 0);
  EXPECT_EQ(decoded.channels, encode.channels);
  EXPECT_EQ(decoded.sample_rate, encode.expected_rate);
  // Codecs add delay and pad to whole frames, so the length is not exact; one MP3 frame at 44100
  // Hz is 1152 samples, about 26 ms.
  EXPECT_NEAR(decoded.seconds(), kSeconds, 0.15);
  EXPECT_NEAR(
      DominantFrequency(decoded.samples.data(), decoded.frames(), decoded.channels, decoded.sample_rate),
      encode.hz, encode.hz * 0.01);
  // About -6 dBFS: the RMS of a 0.5 sine is 0.354.
  double sum = 0.0;
  // The sum and the divisor both run over the samples of all channels, so the RMS does not depend
  // on the channel count while the channels carry the same tone. Half the amplitude would give
  // 0.177 and fail.
  for (float sample : decoded.samples) sum += double{sample} * sample;
  EXPECT_NEAR(std::sqrt(sum / static_cast<double>(decoded.samples.size())), 0.354, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncodedTone,
                         testing::Values(EncodeCase{Codec::Mp3, "mp3", 440.0, 44100, 2, 44100},
                                         EncodeCase{Codec::AacAdts, "aac", 1000.0, 44100, 2, 44100},
                                         EncodeCase{Codec::OggVorbis, "ogg", 440.0, 44100, 1, 44100},
                                         EncodeCase{Codec::OggOpus, "ogg", 1000.0, 44100, 2, 48000},
                                         EncodeCase{Codec::Flac, "flac", 440.0, 48000, 2, 48000}),
                         [](const testing::TestParamInfo<EncodeCase>& info) {
                           return std::string(CodecName(info.param.codec));
                         });

TEST(EncodeTone, RejectsSettingsNoEncoderTakes) {
  EXPECT_THROW(EncodeTone(Codec::Mp3, 440.0, 1.0, 44100, 0, 128), std::runtime_error);
  EXPECT_THROW(EncodeTone(Codec::Flac, -5.0, 1.0, 44100, 2, 128), std::runtime_error);
}

TEST(EncodeTone, GivesTheSameBytesEachTime) {
  // Bit-exact encoding is what lets tests compare a connection's audio with encoded_loop().
  const auto first = EncodeTone(Codec::OggVorbis, 440.0, 1.0, 44100, 2, 96);
  const auto second = EncodeTone(Codec::OggVorbis, 440.0, 1.0, 44100, 2, 96);
  EXPECT_EQ(first, second);
  // Another tone must change the bytes; otherwise the equality above would also hold for an
  // encoder that ignored its input.
  EXPECT_NE(first, EncodeTone(Codec::OggVorbis, 880.0, 1.0, 44100, 2, 96));
}

TEST(Names, RoundTripForEveryFaultAndCodec) {
  for (const Fault fault : kAllFaults) {
    // The lookup gives an optional, so a name it does not know compares unequal and fails. Two
    // faults sharing a name would fail too, since a name leads back to only one of them.
    EXPECT_EQ(FaultFromName(FaultName(fault)), fault) << FaultName(fault);
  }
  // This list is written by hand, so a new codec is covered only once it is added here.
  for (const Codec codec : {Codec::Mp3, Codec::AacAdts, Codec::OggVorbis, Codec::OggOpus, Codec::Flac}) {
    EXPECT_EQ(CodecFromName(CodecName(codec)), codec) << CodecName(codec);
  }
  EXPECT_EQ(FaultFromName("no-such-fault"), std::nullopt);
  EXPECT_EQ(CodecFromName("wma"), std::nullopt);
}

}  // namespace
}  // namespace sonavire::test
