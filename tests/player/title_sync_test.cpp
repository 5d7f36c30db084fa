// Titles in step with what is heard, through the real engine: a title shows once the
// device plays the audio that followed its block (ICY) or tag (HLS), not when the block
// arrives; and a drop with a rejoin that skips repeated audio neither loses a title nor
// shows one twice. Judged by the frames handed to the device, not by wall time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hls_station.h"
#include "icecast_server.h"
#include "icecast_source.h"
#include "output/engine.h"
#include "output/output.h"
#include "player/player.h"
#include "player_fixture.h"
#include "scripted_server.h"
#include "test_station.h"
#include "tone_encoder.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::PlayerSnapshot;
using engine::PlayerState;

constexpr uint64_t kMp3FrameSamples = 1152;
// Frames the device is handed at a time: the snapshot's frames_played moves by as much.
constexpr uint64_t kMix = engine::Output::kBufferFrames;
// The test's look at the snapshot comes at least every 20 ms (the owner queue's poll).
constexpr uint64_t kPollFrames = 44100 / 50;

// What the test saw: each snapshot's title with the frames handed over by then.
struct Seen {
  std::string title;
  uint64_t frames_played;
};

// A change from one title to another between two looks in a row.
struct Change {
  Seen before, after;
};

std::vector<Change> ChangesIn(const std::vector<Seen>& seen) {
  std::vector<Change> changes;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i].title != seen[i - 1].title && !seen[i - 1].title.empty())
      changes.push_back({seen[i - 1], seen[i]});
  return changes;
}

std::vector<std::string> TitlesIn(const std::vector<Seen>& seen) {
  std::vector<std::string> titles;
  for (const Seen& s : seen)
    if (!s.title.empty() && (titles.empty() || titles.back() != s.title)) titles.push_back(s.title);
  return titles;
}

class TitleSync : public test::PlayerFixture {
 protected:
  // Looks at the snapshot as often as the owner's queue runs until `enough` holds.
  std::vector<Seen> Watch(const std::function<bool(const PlayerSnapshot&)>& enough,
                          std::chrono::seconds limit) {
    std::vector<Seen> seen;
    PlayerSnapshot now;
    EXPECT_TRUE(owner_.RunUntil(
        [&] {
          now = player_->Snapshot();
          if (now.frames_played > 0) seen.push_back({now.title, now.frames_played});
          return enough(now);
        },
        limit))
        << "heard " << now.seconds_heard << " s, title '" << now.title << "'";
    return seen;
  }
  // Watch until `titles` different titles have shown in turn (the empty title not counted).
  std::vector<Seen> WatchTitles(size_t titles, std::chrono::seconds limit) {
    size_t changes_seen = 0;
    std::string last;
    return Watch(
        [&](const PlayerSnapshot& s) {
          if (!s.title.empty() && s.title != last) {
            last = s.title;
            ++changes_seen;
          }
          return changes_seen >= titles;
        },
        limit);
  }
};

// --- ICY: a station whose blocks stand at known bytes --------------------------------

// The tone's MP3 frames: where each starts (128 kbit/s at 44.1 kHz: 417 or 418 bytes).
std::vector<uint64_t> Mp3FrameStarts(const std::vector<uint8_t>& bytes) {
  std::vector<uint64_t> starts;
  for (size_t at = 0; at + 4 < bytes.size();) {
    if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xFA || (bytes[at + 2] >> 4) != 9) break;
    starts.push_back(at);
    at += 417 + ((bytes[at + 2] >> 1) & 1);
  }
  return starts;
}

// The output frame where the audio from byte `offset` of the tone on begins.
uint64_t FrameOfByte(const std::vector<uint64_t>& starts, uint64_t offset) {
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const size_t frame = static_cast<size_t>(after - starts.begin()) - 1;
  const uint64_t size = (frame + 1 < starts.size() ? starts[frame + 1] : starts[frame] + 417) - starts[frame];
  return frame * kMp3FrameSamples + (offset - starts[frame]) * kMp3FrameSamples / size;
}

std::string IcyBlock(std::string_view text) {
  if (text.empty()) return std::string(1, '\0');
  const size_t units = (text.size() + 15) / 16;
  std::string block(1, static_cast<char>(units));
  block += text;
  block.resize(1 + units * 16, '\0');
  return block;
}

constexpr size_t kMetaint = 8192;
constexpr double kBytesPerSecond = 128'000 / 8;

// Serves `tone` with a block every kMetaint bytes: "A" at the first, "B" and "C" at the
// blocks given; the first `burst_seconds` at once, then in real time.
void ServeTitledTone(test::ScriptedConnection& c, const std::vector<uint8_t>& tone, size_t b_block,
                     size_t c_block, double burst_seconds) {
  c.ReadRequest();
  if (!c.Send("ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Titled\r\nicy-metaint: " +
              std::to_string(kMetaint) + "\r\n\r\n"))
    return;
  const std::string_view audio(reinterpret_cast<const char*>(tone.data()), tone.size());
  const size_t burst = static_cast<size_t>(burst_seconds * kBytesPerSecond);
  const size_t step = static_cast<size_t>(0.05 * kBytesPerSecond);
  size_t sent = 0;
  while (sent + kMetaint <= audio.size()) {
    std::string piece(audio.substr(sent, kMetaint));
    sent += kMetaint;
    const size_t block = sent / kMetaint;
    piece += IcyBlock(block == 1         ? "StreamTitle='A';"
                      : block == b_block ? "StreamTitle='B';"
                      : block == c_block ? "StreamTitle='C';"
                                         : "");
    // Within the burst at once; past it, in 50 ms pieces at the stream's pace.
    size_t from = 0;
    while (from < piece.size()) {
      const size_t n =
          sent - kMetaint + from < burst ? piece.size() - from : std::min(step, piece.size() - from);
      if (!c.Send(std::string_view(piece).substr(from, n))) return;
      from += n;
      if (sent - kMetaint + from > burst && !c.Pause(50ms)) return;
    }
  }
  c.WaitForPeerClose();
}

TEST_F(TitleSync, ATitleShowsWhenTheAudioAfterItsBlockIsHeardNotWhenTheBlockArrives) {
  // A 3 s burst: B's block arrives about 0.6 s after the connect, its audio is heard
  // some 3.6 s in.
  static const std::vector<uint8_t> tone = test::EncodeTone(test::Codec::Mp3, 440.0, 9.0, 44100, 2, 128);
  const std::vector<uint64_t> starts = Mp3FrameStarts(tone);
  ASSERT_GT(starts.size(), 300u);
  constexpr size_t kBBlock = 7, kCBlock = 9;  // after 3.58 s and 4.61 s of audio
  test::ScriptedServer server(
      [&](test::ScriptedConnection& c) { ServeTitledTone(c, tone, kBBlock, kCBlock, 3.0); });

  std::vector<engine::MetadataEvent> told;
  player_->set_metadata_handler([&](const engine::MetadataEvent& event) { told.push_back(event); });
  player_->Open(server.url());
  const std::vector<Seen> seen = Watch([](const PlayerSnapshot& s) { return s.title == "C"; }, 20s);

  // Nothing shows before the first audio is heard; then the first title, from the start.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(TitlesIn(seen), (std::vector<std::string>{"A", "B", "C"}));
  for (const Seen& s : seen) {
    if (s.frames_played > kMix) {
      EXPECT_FALSE(s.title.empty()) << "at " << s.frames_played;
    }
  }

  const std::vector<Change> changes = ChangesIn(seen);
  ASSERT_EQ(changes.size(), 2u);
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    const uint64_t frame = FrameOfByte(starts, (i == 0 ? kBBlock : kCBlock) * kMetaint);
    SCOPED_TRACE(change.after.title + " begins at frame " + std::to_string(frame));
    // Shown once its frame has been handed to the device, and not a mix later than it
    // plays (nor later than the next look).
    EXPECT_GT(change.after.frames_played + kMp3FrameSamples, frame);
    EXPECT_LE(change.before.frames_played, frame + kMix + kMp3FrameSamples);
    EXPECT_LE(change.after.frames_played, frame + 2 * kMix + kPollFrames + kMp3FrameSamples);
  }

  // The owner heard of each change once, in order, as it was heard. The snapshot shows a
  // change as soon as it is heard; its event follows from the worker's next look.
  EXPECT_TRUE(owner_.RunUntil([&] { return told.size() >= 3; }, 5s));
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].title, "A");
  EXPECT_EQ(told[1].title, "B");
  EXPECT_EQ(told[2].metadata_text, "StreamTitle='C';");
}

// --- HLS: titles in ID3, at segment boundaries ---------------------------------------

TEST_F(TitleSync, HlsTitlesShowWhenTheirSegmentIsHeard) {
  test::HlsConfig config;
  config.segment_seconds = 1.0;
  config.title_period_seconds = 1.0;  // a new title with every segment
  config.low_variant = false;
  config.video_variant = false;
  test::HlsStation station(config);
  const uint64_t segment = static_cast<uint64_t>(std::llround(station.segment_seconds() * 44100));

  player_->Open(station.master_url());
  const std::vector<Seen> seen = WatchTitles(4, 30s);

  // The live window is fetched seconds ahead of the ear: a title shown on arrival would
  // change anywhere; heard, it changes where a segment's audio begins.
  const std::vector<Change> changes = ChangesIn(seen);
  ASSERT_GE(changes.size(), 3u);
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    SCOPED_TRACE("to '" + change.after.title + "' between " + std::to_string(change.before.frames_played) +
                 " and " + std::to_string(change.after.frames_played));
    const uint64_t low =
        change.before.frames_played > kMix + 1024 ? change.before.frames_played - kMix - 1024 : 0;
    const uint64_t boundary = (change.after.frames_played + 1024) / segment * segment;
    EXPECT_GE(boundary, low) << "no segment began there (segments of " << segment << " frames)";
    EXPECT_GT(boundary, 0u);
  }
}

// --- Ogg: the titles of a chained stream's comment headers -----------------------------

// An Ogg station names each song in the comment header of the song's own link of the
// chain, not in ICY blocks. Sent all at once, the titles arrive seconds before their audio
// is heard; each shows when its song's first audio is heard, and the tape marks the song
// at its first byte.
class OggTitleSync : public TitleSync, public ::testing::WithParamInterface<test::Codec> {};

TEST_P(OggTitleSync, EachSongsTitleShowsWhenItsAudioIsHeard) {
  const std::vector<std::string> titles = {"Ost - Eins", "Zwei", "Ost - Drei"};
  std::vector<uint8_t> stream;
  std::vector<uint64_t> song_bytes, song_frames;  // where each song begins: byte, output frame
  double seconds = 0.0;
  for (size_t i = 0; i < titles.size(); ++i) {
    test::ToneParameters tone;
    tone.codec = GetParam();
    tone.tone_hz = 440.0 * static_cast<double>(i + 1);
    tone.serial = static_cast<uint32_t>(100 + i);
    const size_t dash = titles[i].find(" - ");
    if (dash == std::string::npos) {
      tone.comments = {{"TITLE", titles[i]}};
    } else {
      tone.comments = {{"ARTIST", titles[i].substr(0, dash)}, {"TITLE", titles[i].substr(dash + 3)}};
    }
    test::ToneEncoder encoder(tone);
    std::vector<uint8_t> song;
    while (encoder.fed_seconds() < 2.0) encoder.produce(song);
    encoder.finish(song);
    song_bytes.push_back(stream.size());
    song_frames.push_back(static_cast<uint64_t>(seconds * 44100));
    seconds += static_cast<double>(encoder.encoded_samples()) / encoder.sample_rate();
    stream.insert(stream.end(), song.begin(), song.end());
  }
  test::ScriptedServer server([&](test::ScriptedConnection& c) {
    c.ReadRequest();
    if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n")) return;
    if (!c.Send(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()))) return;
    c.WaitForPeerClose();
  });

  player_->Open(server.url());
  const std::vector<Seen> seen =
      Watch([&](const PlayerSnapshot& s) { return s.title == titles.back(); }, 20s);
  EXPECT_EQ(TitlesIn(seen), titles);
  const std::vector<Change> changes = ChangesIn(seen);
  ASSERT_EQ(changes.size(), 2u);
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    const uint64_t frame = song_frames[i + 1];
    SCOPED_TRACE(change.after.title + " begins at frame " + std::to_string(frame));
    // Shown once its first frame has been handed to the device, and not later than the
    // next mix and the next look after it (a page's worth of slack: Ogg's bytes come in
    // pages, and the decoder trims a codec's priming).
    constexpr uint64_t kSlack = 4096;
    EXPECT_GT(change.after.frames_played + kSlack, frame);
    EXPECT_LE(change.after.frames_played, frame + 2 * kMix + kPollFrames + kSlack);
  }
  const std::shared_ptr<const engine::SongTape> tape = player_->Tape();
  ASSERT_NE(tape, nullptr);
  std::vector<std::pair<uint64_t, std::string>> marks;
  for (const engine::TapeMark& mark : tape->Marks()) marks.emplace_back(mark.offset, mark.title);
  EXPECT_EQ(marks, (std::vector<std::pair<uint64_t, std::string>>{
                       {song_bytes[0], titles[0]}, {song_bytes[1], titles[1]}, {song_bytes[2], titles[2]}}));
}

// The same through a real streaming server (Debian's icecast2 on loopback), fed by an Ogg
// encoder that ends its stream and begins the next with each song: the server passes
// the chain on, and a listener who joins mid-song gets that song's headers first. Each
// song's title shows in turn, in the order the encoder named them.
TEST_P(OggTitleSync, ARealServerPassesEachSongsTitleOn) {
  std::unique_ptr<test::IcecastServer> server;
  try {
    server = std::make_unique<test::IcecastServer>();
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
  const std::vector<std::string> titles = {"Eins", "Zwei", "Drei", "Vier"};
  test::ToneParameters tone;
  tone.codec = GetParam();
  const std::string mount = GetParam() == test::Codec::OggVorbis ? "/songs.ogg" : "/songs.opus";
  test::IcecastSource source(server->port(), {.mount = mount,
                                              .password = server->source_password(),
                                              .tone = tone,
                                              .song_seconds = 1.5,
                                              .titles = titles});
  source.Start();
  ASSERT_TRUE(server->WaitForMount(mount, true, 10s)) << server->ErrorLog();

  player_->Open(server->url(mount));
  const std::vector<Seen> seen = WatchTitles(3, 20s);
  const std::vector<std::string> shown = TitlesIn(seen);
  ASSERT_GE(shown.size(), 3u) << server->ErrorLog();
  const auto first = std::find(titles.begin(), titles.end(), shown.front());
  ASSERT_NE(first, titles.end()) << shown.front();
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], titles[(static_cast<size_t>(first - titles.begin()) + i) % titles.size()])
        << "title " << i;
  }
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Playing);
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggTitleSync,
                         ::testing::Values(test::Codec::OggVorbis, test::Codec::OggOpus),
                         [](const auto& info) {
                           return info.param == test::Codec::OggVorbis ? "vorbis" : "opus";
                         });

// --- A drop, and a rejoin that skips what the new connection repeats -----------------

TEST_F(TitleSync, ADropAndARejoinThatSkipsRepeatedAudioNeitherLoseNorRepeatATitle) {
  // One broadcast for every connection; each begins with the last 2 s of it, so the
  // rejoin repeats audio the first connection had sent, and the join drops it. Titles
  // follow each connection's own clock (the station names the first at every connect):
  // connection 1 names A, B, C and drops 1.75 s in, while B and C still wait in the
  // buffer for their audio; connection 2 names A, B, C, ... again.
  test::StationConfig config;
  config.shared_timeline = true;
  config.burst_seconds = 2.0;
  config.titles = {"A", "B", "C", "D", "E", "F"};
  config.title_period_seconds = 0.7;
  config.drop_after_seconds = 3.75;  // 2 s of burst, then 1.75 s in real time
  config.on_air_seconds = 2.1;       // the broadcast has been on longer than its burst
  test::TestStation station(config);
  player_ =
      std::make_unique<engine::Player>(*engine_, owner_.Poster(), log_.Handler(), engine::StreamLimits{},
                                       engine::ReconnectLimits{.first_backoff = 100ms, .jitter = 0.0});
  player_->Open(station.url());
  bool rejoined = false;
  const std::vector<Seen> seen = Watch(
      [&](const PlayerSnapshot& s) {
        rejoined = rejoined || s.rejoin_skipped_total > 0;
        return rejoined && s.seconds_heard > 5.6;
      },
      30s);
  ASSERT_TRUE(rejoined) << "the rejoin found no repeat to drop";
  EXPECT_EQ(station.connections(), 2);

  const std::vector<std::string> titles = TitlesIn(seen);
  std::string shown;
  for (const std::string& title : titles) shown += title + " ";
  std::printf("titles heard: %s\n", shown.c_str());
  // Connection 1's three, then connection 2's from its first on: none lost, none twice.
  ASSERT_GE(titles.size(), 5u) << shown;
  const std::vector<std::string> expected = {"A", "B", "C", "A", "B", "C", "D", "E"};
  EXPECT_TRUE(std::equal(titles.begin(), titles.end(), expected.begin())) << shown;
}

}  // namespace
}  // namespace sonavire
