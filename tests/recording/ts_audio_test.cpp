// The audio taken out of MPEG-TS, and HLS songs cut from it: a transport stream is built
// here packet by packet (tables, a timed-ID3 stream beside the audio, PES packets of
// several frames spread over packets with stuffing), and the audio must come back as it
// went in, each frame placed by the packet it began in.
#include "recording/ts_audio.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "probe.h"
#include "recording/frame_scan.h"
#include "recording/recorder.h"
#include "test_station.h"

namespace sonavire::recording {
namespace {

constexpr int kAudioPid = 0x101;
constexpr int kId3Pid = 0x102;

struct Muxed {
  std::vector<uint8_t> ts;
  std::vector<uint8_t> audio;          // the elementary stream that went in
  std::vector<uint64_t> frame_packet;  // where each frame's first byte went
  std::vector<Frame> frames;           // in audio
};

class Muxer {
 public:
  // A packet of pid with payload (at most 184 bytes; fewer are padded with stuffing).
  void Packet(int pid, bool unit_start, std::span<const uint8_t> payload) {
    const size_t stuffing = 184 - payload.size();
    out_.push_back(0x47);
    out_.push_back(static_cast<uint8_t>((unit_start ? 0x40 : 0) | (pid >> 8)));
    out_.push_back(static_cast<uint8_t>(pid & 0xFF));
    out_.push_back(static_cast<uint8_t>((stuffing > 0 ? 0x30 : 0x10) | (counter_++ & 0xF)));
    if (stuffing > 0) {
      out_.push_back(static_cast<uint8_t>(stuffing - 1));
      if (stuffing > 1) {
        out_.push_back(0x00);  // no flags
        out_.insert(out_.end(), stuffing - 2, 0xFF);
      }
    }
    out_.insert(out_.end(), payload.begin(), payload.end());
  }
  // One PES (stream id, PTS header) spread over packets; for each byte of body, the
  // position of the packet it went in.
  std::vector<uint64_t> Pes(int pid, uint8_t stream_id, std::span<const uint8_t> body) {
    std::vector<uint8_t> pes = {0, 0, 1, stream_id, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    const size_t header = pes.size();
    pes.insert(pes.end(), body.begin(), body.end());
    std::vector<uint64_t> where;
    for (size_t at = 0; at < pes.size(); at += 184) {
      const size_t size = std::min<size_t>(184, pes.size() - at);
      const uint64_t position = out_.size();
      for (size_t i = at; i < at + size; ++i)
        if (i >= header) where.push_back(position);
      Packet(pid, at == 0, std::span(pes).subspan(at, size));
    }
    return where;
  }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
  uint8_t counter_ = 0;
};

Muxed Mux(test::Codec codec, double seconds) {
  Muxed muxed;
  muxed.audio = test::EncodeTone(codec, 440.0, seconds, 44100, 2, 128);
  const Container container = DetectContainer(muxed.audio);
  muxed.frames = ScanFrames(container, muxed.audio, true).frames;
  Muxer muxer;
  // Tables first, as a segment begins (their contents do not matter here).
  const uint8_t pat[] = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
  muxer.Packet(0, true, pat);
  const uint8_t pmt[] = {0x00, 0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00,
                         0x00, 0xE1, 0x01, 0xF0, 0x00, 0x0F, 0xE1, 0x01};
  muxer.Packet(0x1000, true, pmt);
  size_t frame = 0;
  int pes_count = 0;
  while (frame < muxed.frames.size()) {
    // A timed-ID3 PES now and then, with bytes that look like audio.
    if (pes_count++ % 5 == 2) {
      const uint8_t id3[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 4, 0xFF, 0xF1, 0x50, 0x80};
      muxer.Pes(kId3Pid, 0xBD, id3);
    }
    // Three frames a PES.
    const size_t first = frame;
    const size_t last = std::min(muxed.frames.size(), frame + 3);
    const size_t begin = muxed.frames[first].offset;
    const size_t end = muxed.frames[last - 1].offset + muxed.frames[last - 1].size;
    const std::vector<uint64_t> where =
        muxer.Pes(kAudioPid, 0xC0, std::span(muxed.audio).subspan(begin, end - begin));
    for (size_t f = first; f < last; ++f) muxed.frame_packet.push_back(where[muxed.frames[f].offset - begin]);
    frame = last;
  }
  muxed.ts = std::move(muxer.bytes());
  return muxed;
}

std::vector<uint8_t> Audio(const std::vector<TsAudio::Piece>& pieces) {
  std::vector<uint8_t> bytes;
  for (const TsAudio::Piece& piece : pieces)
    bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
  return bytes;
}

TEST(TsAudio, GivesBackTheAudioThatWentInWholeOrPieceByPiece) {
  for (const test::Codec codec : {test::Codec::AacAdts, test::Codec::Mp3}) {
    SCOPED_TRACE(test::CodecName(codec));
    const Muxed muxed = Mux(codec, 2.0);
    EXPECT_TRUE(LooksLikeTransportStream(muxed.ts));
    EXPECT_EQ(DetectContainer(muxed.ts), Container::Unknown);
    for (const size_t piece : {size_t{1}, size_t{100}, size_t{1000}, muxed.ts.size()}) {
      SCOPED_TRACE(piece);
      TsAudio audio;
      std::vector<uint8_t> taken;
      for (size_t at = 0; at < muxed.ts.size(); at += piece) {
        const size_t size = std::min(piece, muxed.ts.size() - at);
        const std::vector<uint8_t> bytes = Audio(audio.Feed(std::span(muxed.ts).subspan(at, size), at));
        taken.insert(taken.end(), bytes.begin(), bytes.end());
      }
      EXPECT_EQ(taken, muxed.audio);
    }
    // Junk before the first packet (a playlist's text): skipped.
    std::string text = "#EXTM3U\n#EXTINF:2,\nsegment.ts\n";
    std::vector<uint8_t> dirty(text.begin(), text.end());
    dirty.insert(dirty.end(), muxed.ts.begin(), muxed.ts.end());
    TsAudio audio;
    EXPECT_EQ(Audio(audio.Feed(dirty, 0)), muxed.audio);
  }
  // Two sync bytes in a row are not enough.
  std::vector<uint8_t> not_ts(600, 0);
  not_ts[5] = not_ts[5 + 188] = 0x47;
  EXPECT_FALSE(LooksLikeTransportStream(not_ts));
  not_ts[5 + 376] = 0x47;
  EXPECT_TRUE(LooksLikeTransportStream(not_ts));
}

TEST(TsAudio, AJumpDropsThePacketItCut) {
  const Muxed muxed = Mux(test::Codec::AacAdts, 1.0);
  TsAudio audio;
  Audio(audio.Feed(std::span(muxed.ts).first(1000), 0));
  // Bytes from 10 packets on, at their own position: the packet cut at 1000 is dropped,
  // and the audio taken up again at the next PES.
  const size_t restart = 188 * 10;
  const std::vector<uint8_t> after = Audio(audio.Feed(std::span(muxed.ts).subspan(restart), restart));
  ASSERT_FALSE(after.empty());
  const std::vector<uint8_t> tail(muxed.audio.end() - static_cast<ptrdiff_t>(after.size()),
                                  muxed.audio.end());
  EXPECT_EQ(after, tail);
  EXPECT_LT(after.size(), muxed.audio.size());
}

TEST(TsAudio, AnHlsSongIsTheFramesThatBeganInItsPacketsWithoutTheContainer) {
  const Muxed muxed = Mux(test::Codec::AacAdts, 4.0);
  auto tape = std::make_shared<engine::SongTape>();
  const uint64_t playlist = 300;  // the playlist's text came first on the same positions
  std::vector<uint8_t> text(playlist, '#');
  tape->Append(text, 0);
  for (size_t at = 0; at < muxed.ts.size(); at += 5000) {
    const size_t size = std::min<size_t>(5000, muxed.ts.size() - at);
    tape->Append(std::span(muxed.ts).subspan(at, size), playlist + at);
  }
  // Titles as the HLS source gives them: where a segment's ID3 stands, inside the TS.
  const uint64_t one = playlist + muxed.ts.size() / 3 + 17;
  const uint64_t two = playlist + muxed.ts.size() * 2 / 3 + 5;
  tape->Mark("StreamTitle='Zero';", playlist);
  tape->Mark("StreamTitle='Hls - Song';", one);
  tape->Mark("StreamTitle='Next';", two);
  tape->Finish();

  testing::TempFolder music;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<RecorderNews> news;
  Recorder recorder([&](const RecorderNews& item) {
    std::lock_guard lock(mutex);
    news.push_back(item);
    arrived.notify_all();
  });
  recorder.Save(SongOrder{tape, tape->Marks().at(1), "Hls", music.path()});
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !news.empty(); }));
  ASSERT_FALSE(news[0].failed) << news[0].text;
  EXPECT_EQ(news[0].path, music.path() / "Sonavire" / "Hls" / "Hls - Song.aac");

  std::vector<uint8_t> expected;
  for (size_t f = 0; f < muxed.frames.size(); ++f) {
    const uint64_t at = playlist + muxed.frame_packet[f];
    if (at < one || at >= two) continue;
    const Frame& frame = muxed.frames[f];
    expected.insert(expected.end(), muxed.audio.begin() + static_cast<ptrdiff_t>(frame.offset),
                    muxed.audio.begin() + static_cast<ptrdiff_t>(frame.offset + frame.size));
  }
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(testing::ReadWhole(news[0].path), expected);
  const std::string json = testing::ProbeJson(news[0].path);
  EXPECT_NE(json.find("\"codec_name\": \"aac\""), std::string::npos) << json;
}

}  // namespace
}  // namespace sonavire::recording
