// The decoder fed from a ring holding real encoded audio: every codec with and without
// a Content-Type, formats the Content-Type gets wrong, every rate and channel count
// ending up as 44100 Hz stereo, and data that is not audio at all.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decode/decoder.h"
#include "error/engine_error.h"
#include "tape/byte_ring.h"
#include "test_station.h"

namespace sonavire::engine {
namespace {

using test::Codec;
using namespace std::chrono_literals;

constexpr int kOutputRate = 44100;

struct Decoded {
  std::vector<float> samples;  // interleaved stereo
  std::string format;
  size_t frames() const { return samples.size() / 2; }
};

// Decodes a whole stream that is already in a finished ring.
Decoded DecodeAll(const std::vector<uint8_t>& bytes, const std::string& content_type) {
  ByteRing ring(bytes.size() + 1);
  EXPECT_EQ(ring.Write(bytes), bytes.size());
  ring.Finish();
  Decoder decoder(ring, content_type, kOutputRate);
  decoder.Open();
  Decoded out;
  out.format = decoder.format_name();
  for (auto audio = decoder.Next(); !audio.empty(); audio = decoder.Next()) {
    EXPECT_EQ(audio.size() % 2, 0u);
    out.samples.insert(out.samples.end(), audio.begin(), audio.end());
  }
  return out;
}

// What Open fails with on a finished ring holding bytes; Failure{Ok, ""} when it opens.
Failure OpenFailure(const std::vector<uint8_t>& bytes, const std::string& content_type) {
  ByteRing ring(bytes.size() + 1);
  ring.Write(bytes);
  ring.Finish();
  Decoder decoder(ring, content_type, kOutputRate);
  try {
    decoder.Open();
  } catch (const EngineError& error) {
    return error.failure();
  }
  return {ErrorCode::Ok, {}};
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

struct CodecCase {
  Codec codec;
  const char* content_type;
  const char* demuxer;  // as format_name() begins
};

const CodecCase kCodecs[] = {
    {Codec::Mp3, "audio/mpeg", "mp3/"},
    {Codec::AacAdts, "audio/aac", "aac/"},
    {Codec::OggVorbis, "application/ogg", "ogg/vorbis"},
    {Codec::OggOpus, "audio/ogg", "ogg/opus"},
    {Codec::Flac, "audio/flac", "flac/flac"},
};

TEST(Decoder, EveryCodecDecodesToTheToneWithOrWithoutContentType) {
  for (const CodecCase& c : kCodecs) {
    for (const std::string& type :
         {std::string(c.content_type), std::string(), std::string("application/octet-stream"),
          std::string(c.content_type) + "; charset=x", std::string("AUDIO/AACP")}) {
      SCOPED_TRACE(std::string(test::CodecName(c.codec)) + " as '" + type + "'");
      const auto bytes = test::EncodeTone(c.codec, 440.0, 3.0, 44100, 2, 128);
      const Decoded out = DecodeAll(bytes, type);
      EXPECT_EQ(out.format.rfind(c.demuxer, 0), 0u) << out.format;
      EXPECT_NEAR(test::DominantFrequency(out.samples.data(), out.frames(), 2, kOutputRate), 440.0, 4.4);
      // Encoder delay and padding aside, three seconds in, three seconds out.
      EXPECT_NEAR(static_cast<double>(out.frames()) / kOutputRate, 3.0, 0.1);
    }
  }
}

TEST(Decoder, AnyRateAndChannelCountBecomesStereoAtTheOutputRate) {
  struct Case {
    Codec codec;
    int rate;
    int channels;
    double tone;
  };
  const Case cases[] = {
      {Codec::Mp3, 48000, 1, 1000.0},      {Codec::Mp3, 22050, 2, 330.0},
      {Codec::AacAdts, 32000, 1, 700.0},   {Codec::AacAdts, 48000, 2, 2500.0},
      {Codec::OggVorbis, 22050, 1, 550.0}, {Codec::OggOpus, 48000, 1, 880.0},
      {Codec::Flac, 96000, 2, 5000.0},     {Codec::Flac, 8000, 1, 440.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::CodecName(c.codec)) + " " + std::to_string(c.rate) + " Hz, " +
                 std::to_string(c.channels) + " ch");
    const auto bytes = test::EncodeTone(c.codec, c.tone, 2.0, c.rate, c.channels, 64);
    const Decoded out = DecodeAll(bytes, "");
    EXPECT_NEAR(test::DominantFrequency(out.samples.data(), out.frames(), 2, kOutputRate), c.tone,
                c.tone * 0.01);
    EXPECT_NEAR(static_cast<double>(out.frames()) / kOutputRate, 2.0, 0.1);
    // Mono comes out on both sides alike.
    if (c.channels == 1) {
      double difference = 0.0;
      for (size_t i = 0; i < out.frames(); ++i)
        difference += std::abs(out.samples[2 * i] - out.samples[2 * i + 1]);
      EXPECT_LT(difference / static_cast<double>(out.frames()), 1e-4);
    }
  }
}

TEST(Decoder, WrongContentTypeFallsBackToProbingTheSameBytes) {
  struct Case {
    Codec codec;
    const char* claimed;
    const char* demuxer;
  };
  const Case cases[] = {
      {Codec::OggVorbis, "audio/mpeg", "ogg/"}, {Codec::Flac, "audio/aacp", "flac/"},
      {Codec::AacAdts, "audio/flac", "aac/"},   {Codec::OggOpus, "audio/flac", "ogg/"},
      {Codec::Mp3, "application/ogg", "mp3/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::CodecName(c.codec)) + " claimed as " + c.claimed);
    const auto bytes = test::EncodeTone(c.codec, 440.0, 2.0, 44100, 2, 128);
    const Decoded out = DecodeAll(bytes, c.claimed);
    EXPECT_EQ(out.format.rfind(c.demuxer, 0), 0u) << out.format;
    EXPECT_NEAR(test::DominantFrequency(out.samples.data(), out.frames(), 2, kOutputRate), 440.0, 4.4);
    // Nothing of the start was lost to the first look.
    EXPECT_NEAR(static_cast<double>(out.frames()) / kOutputRate, 2.0, 0.1);
  }
}

TEST(Decoder, DataThatIsNotAudioFailsWithFormatError) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Station status</title></head>\n<body><h1>Station</h1>"
      "<p>This is a web page, not a stream.</p></body></html>\n";
  // The sentence: exact, or (starting with '^') a pattern where the format FFmpeg took the
  // bytes for is named when one opened.
  const std::string undecodable = R"(^The stream could not be decoded as audio( \([a-z0-9/]+\))?\.$)";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* content_type;
    std::string detail;
  };
  const Case cases[] = {
      {"html page", Bytes(page), "text/html; charset=utf-8",
       "The server sent text/html, which is not audio."},
      {"html page said to be mp3", Bytes(page), "audio/mpeg", undecodable},
      {"noise said to be mp3", Noise(200'000, 1), "audio/mpeg", undecodable},
      {"noise said to be aac", Noise(200'000, 2), "audio/aac", undecodable},
      {"noise said to be ogg", Noise(200'000, 3), "application/ogg", undecodable},
      {"noise without a type", Noise(200'000, 4), "", undecodable},
      {"noise said to be a picture", Noise(200'000, 5), "image/png",
       "The server sent image/png, which is not audio."},
      {"a few bytes", Bytes("ID3"), "audio/mpeg", undecodable},
      {"a playlist", Bytes("[playlist]\nFile1=http://127.0.0.1:1/stream\nNumberOfEntries=1\n"),
       "audio/x-scpls", "The server sent a playlist (audio/x-scpls) instead of the stream itself."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Failure failure = OpenFailure(c.bytes, c.content_type);
    EXPECT_EQ(Code(failure.code), 6u);
    if (c.detail.starts_with('^'))
      EXPECT_TRUE(std::regex_match(failure.detail, std::regex(c.detail))) << failure.detail;
    else
      EXPECT_EQ(failure.detail, c.detail);
  }
}

TEST(Decoder, RingThatEndsBeforeAnyByteIsANetworkFailure) {
  for (const char* type : {"audio/mpeg", "", "text/html"}) {
    EXPECT_EQ(OpenFailure({}, type),
              (Failure{ErrorCode::Network, "The stream ended before any audio arrived."}))
        << type;
  }
}

// A server sending noise for ever: the search for audio gives up after a bounded amount.
TEST(Decoder, EndlessNoiseIsRejectedAfterABoundedRead) {
  for (const char* type : {"audio/mpeg", ""}) {
    SCOPED_TRACE(type);
    ByteRing ring(64 * 1024);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
      std::mt19937 generator(7);
      std::vector<uint8_t> chunk(4096);
      while (!stop.load()) {
        for (auto& byte : chunk) byte = static_cast<uint8_t>(generator());
        size_t done = 0;
        while (done < chunk.size() && !stop.load()) {
          done += ring.Write(std::span(chunk).subspan(done));
          if (done < chunk.size()) std::this_thread::sleep_for(1ms);
        }
      }
    });
    Decoder decoder(ring, type, kOutputRate);
    uint32_t code = 0;
    try {
      decoder.Open();
    } catch (const EngineError& error) {
      code = Code(error.code());
    }
    EXPECT_EQ(code, 6u);
    EXPECT_LE(ring.total_read(), 1024u * 1024u);
    stop.store(true);
    ring.Abort();
    feeder.join();
  }
}

// A quick start: the format is recognised from the first few frames, without waiting for
// a whole probe's worth of the stream (32 KiB is two seconds of a 128 kbit/s stream).
TEST(Decoder, RecognisesTheFormatFromTheFirstFewFrames) {
  struct Case {
    Codec codec;
    const char* content_type;
    size_t bytes;  // a few frames (Vorbis: its headers; FLAC: frames of 4608 samples)
  };
  const Case cases[] = {
      {Codec::Mp3, "audio/mpeg", 4096},       {Codec::AacAdts, "audio/aacp", 2048},
      {Codec::OggVorbis, "audio/ogg", 8192},  {Codec::OggOpus, "audio/ogg", 4096},
      {Codec::Flac, "audio/flac", 48 * 1024}, {Codec::Mp3, "", 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::CodecName(c.codec)) + " as '" + c.content_type + "'");
    const auto bytes = test::EncodeTone(c.codec, 440.0, 5.0, 44100, 2, 128);
    ASSERT_GT(bytes.size(), c.bytes);
    ByteRing ring(bytes.size());
    ring.Write(std::span(bytes).first(c.bytes));  // and nothing more for now
    std::atomic<bool> opened{false};
    std::thread decoding([&] {
      Decoder decoder(ring, c.content_type, kOutputRate);
      try {
        decoder.Open();
        opened.store(!ring.aborted());
      } catch (const EngineError&) {
      }
    });
    for (int i = 0; i < 500 && !opened.load(); ++i) std::this_thread::sleep_for(10ms);
    const bool in_time = opened.load();
    ring.Abort();
    decoding.join();
    EXPECT_TRUE(in_time) << "still waiting for more than " << c.bytes << " bytes";
  }
}

// The stream object aborts the ring to stop a decoder that waits for data.
TEST(Decoder, AbortedRingEndsOpenAndDecoding) {
  {
    ByteRing ring(1024);
    Decoder decoder(ring, "audio/mpeg", kOutputRate);
    std::thread aborter([&] {
      std::this_thread::sleep_for(100ms);
      ring.Abort();
    });
    EXPECT_THROW(decoder.Open(), EngineError);
    aborter.join();
  }
  {
    const auto bytes = test::EncodeTone(Codec::Mp3, 440.0, 3.0, 44100, 2, 128);
    ByteRing ring(bytes.size());
    ring.Write(std::span(bytes).first(bytes.size() / 2));  // half of it, and no end
    Decoder decoder(ring, "audio/mpeg", kOutputRate);
    decoder.Open();
    size_t frames = 0;
    std::thread aborter([&] {
      std::this_thread::sleep_for(200ms);
      ring.Abort();
    });
    for (auto audio = decoder.Next(); !audio.empty(); audio = decoder.Next()) frames += audio.size() / 2;
    aborter.join();
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, static_cast<size_t>(kOutputRate) * 2);
  }
}

// A stream cut in the middle, as a listener joining a live station gets it: the demuxer
// finds the next frame and the decoder skips what it cannot use.
TEST(Decoder, StreamJoinedMidwayStillDecodes) {
  for (const Codec codec : {Codec::Mp3, Codec::AacAdts}) {
    SCOPED_TRACE(test::CodecName(codec));
    auto bytes = test::EncodeTone(codec, 440.0, 3.0, 44100, 2, 128);
    bytes.erase(bytes.begin(), bytes.begin() + 1001);
    const Decoded out = DecodeAll(bytes, codec == Codec::Mp3 ? "audio/mpeg" : "audio/aacp");
    EXPECT_NEAR(test::DominantFrequency(out.samples.data(), out.frames(), 2, kOutputRate), 440.0, 4.4);
  }
}

// The frames of an MP3 (MPEG-1 layer III) or ADTS stream: where each starts and its size.
struct FrameSpan {
  uint64_t at;
  uint64_t size;
};
std::vector<FrameSpan> FramesOf(const std::vector<uint8_t>& bytes, Codec codec) {
  static constexpr int kMp3Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kMp3Rates[4] = {44100, 48000, 32000, 0};
  std::vector<FrameSpan> frames;
  size_t at = 0;
  while (at + 6 < bytes.size()) {
    const uint8_t* h = bytes.data() + at;
    size_t size = 0;
    if (h[0] == 0xFF && (h[1] & 0xF0) == 0xF0 && codec == Codec::AacAdts) {
      size = ((h[3] & 0x03u) << 11) | (h[4] << 3) | (h[5] >> 5);
    } else if (h[0] == 0xFF && (h[1] & 0xFE) == 0xFA && codec == Codec::Mp3) {
      const int kbps = kMp3Kbps[h[2] >> 4];
      const int rate = kMp3Rates[(h[2] >> 2) & 3];
      if (kbps != 0 && rate != 0) size = static_cast<size_t>(144 * kbps * 1000 / rate + ((h[2] >> 1) & 1));
    }
    if (size == 0) break;
    frames.push_back({at, size});
    at += size;
  }
  return frames;
}

// Each piece of audio says which frame of the stream it came of, in ring positions: the
// ring had carried other bytes before the stream (as after an HLS playlist), and a wrong
// Content-Type makes the decoder look at the same bytes twice.
TEST(Decoder, EachPieceOfAudioSaysWhichBytesItCameOf) {
  struct Case {
    Codec codec;
    const char* type;
    int rate;  // of the stream; the output is 44100 Hz
  };
  const Case cases[] = {
      {Codec::Mp3, "audio/mpeg", 44100},    {Codec::Mp3, "audio/aacp", 44100},
      {Codec::AacAdts, "audio/aac", 44100}, {Codec::Mp3, "audio/mpeg", 48000},
      {Codec::AacAdts, "", 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::CodecName(c.codec)) + " as '" + c.type + "' at " + std::to_string(c.rate));
    const auto bytes = test::EncodeTone(c.codec, 440.0, 3.0, c.rate, 2, 128);
    const std::vector<FrameSpan> frames = FramesOf(bytes, c.codec);
    ASSERT_GT(frames.size(), 50u);
    ByteRing ring(bytes.size() + 1000);
    // 1000 bytes of something else went through the ring before.
    const std::vector<uint8_t> before(1000, 0x55);
    ring.Write(before);
    std::vector<uint8_t> drain(1000);
    ASSERT_EQ(ring.Read(drain), 1000u);
    ring.Write(bytes);
    ring.Finish();
    Decoder decoder(ring, c.type, kOutputRate);
    decoder.Open();
    // The pieces come of frames in order, one frame each, none missed after the first.
    size_t next = 0;
    size_t first = 0;
    size_t pieces = 0;
    for (auto audio = decoder.Next(); !audio.empty(); audio = decoder.Next()) {
      const std::optional<Decoder::Origin>& origin = decoder.origin();
      if (!origin) continue;  // the resampler's tail at the end
      ASSERT_GE(origin->position, 1000u);
      while (next < frames.size() && frames[next].at < origin->position - 1000) ++next;
      ASSERT_LT(next, frames.size());
      EXPECT_EQ(origin->position - 1000, frames[next].at) << "piece " << pieces;
      EXPECT_EQ(origin->bytes, frames[next].size) << "piece " << pieces;
      // What the resampler held back comes first: nothing at the same rate, a few frames
      // of its filter otherwise.
      if (c.rate == kOutputRate) {
        EXPECT_EQ(origin->lead_frames, 0u);
      }
      EXPECT_LT(origin->lead_frames, 64u);
      if (pieces == 0) first = next;
      EXPECT_EQ(next, first + pieces) << "a frame was skipped";
      ++pieces;
      ++next;
    }
    EXPECT_GE(pieces + 3, frames.size());
  }
}

TEST(ContentType, NamesTheDemuxer) {
  struct Case {
    const char* type;
    const char* demuxer;  // nullptr: none
  };
  const Case cases[] = {
      {"audio/mpeg", "mp3"},      {"Audio/MPEG", "mp3"},        {"\taudio/mpeg\t", "mp3"},
      {"AUDIO/AACP; x=y", "aac"}, {" audio/mpeg ; x=y", "mp3"}, {"audio/aac", "aac"},
      {"audio/aacp", "aac"},      {"application/ogg", "ogg"},   {"audio/ogg", "ogg"},
      {"audio/flac", "flac"},     {"text/html", nullptr},       {"", nullptr},
      {"audio/mpegurl", nullptr}, {"audio", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const AVInputFormat* format = FormatForContentType(c.type);
    if (c.demuxer == nullptr) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_STREQ(format->name, c.demuxer);
    }
  }
}

}  // namespace
}  // namespace sonavire::engine
