// The title timeline: each metadata change is placed at the queue frame where the audio
// after it begins, and handed out once that frame is heard; dropped audio, skipped bytes,
// repeats and floods of blocks.
#include "player/title_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavire::engine {
namespace {

using Texts = std::vector<std::string>;

// An MP3-like stream: packet i holds bytes [417 i, 417 (i + 1)) and decodes to the
// 1152 frames from 1152 i on.
constexpr uint64_t kPacketBytes = 417;
constexpr uint64_t kPacketFrames = 1152;

void DecodePackets(TitleTimeline& timeline, uint64_t from, uint64_t to) {
  for (uint64_t i = from; i < to; ++i)
    timeline.Decoded(DecodedRun{i * kPacketBytes, kPacketBytes, i * kPacketFrames, kPacketFrames});
}

// The frame at which a lone change (after a first one at the start) is first handed out:
// the least `heard` that takes it.
uint64_t FrameHeard(TitleTimeline& timeline) {
  const std::optional<uint64_t> frame = timeline.next_frame();
  EXPECT_TRUE(frame.has_value());
  if (!frame) return 0;
  EXPECT_TRUE(timeline.TakeHeard(*frame).empty()) << "handed out before its frame";
  EXPECT_EQ(timeline.TakeHeard(*frame + 1).size(), 1u);
  return *frame;
}

TEST(TitleTimeline, AChangeBeginsAtTheFrameItsBytesBecame) {
  struct Case {
    const char* what;
    uint64_t position;  // where the change arrives in the ring
    uint64_t frame;     // where its audio begins in the queue
  };
  const Case cases[] = {
      {"at a packet's first byte", 10 * kPacketBytes, 10 * kPacketFrames},
      {"a quarter into a packet", 20 * kPacketBytes + kPacketBytes / 4,
       20 * kPacketFrames + kPacketFrames * 104 / 417},
      {"on a packet's last byte", 31 * kPacketBytes - 1, 30 * kPacketFrames + kPacketFrames * 416 / 417},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleTimeline timeline;
    timeline.Arrived("first", 0);
    timeline.Arrived("second", c.position);
    DecodePackets(timeline, 0, 40);
    EXPECT_EQ(timeline.TakeHeard(1), Texts{"first"});  // the first stands for the start
    EXPECT_EQ(FrameHeard(timeline), c.frame);
  }
}

TEST(TitleTimeline, BytesThatNeverBecameAudioPlaceAChangeAtTheNextAudio) {
  TitleTimeline timeline;
  timeline.Arrived("first", 0);
  // Packets 0-9, then 5000 bytes the decoder skipped (corrupt, or a tag), then packets
  // from 10 on, which start 5000 bytes later.
  DecodePackets(timeline, 0, 10);
  timeline.Arrived("in the gap", 10 * kPacketBytes + 1000);
  for (uint64_t i = 10; i < 20; ++i)
    timeline.Decoded(DecodedRun{i * kPacketBytes + 5000, kPacketBytes, i * kPacketFrames, kPacketFrames});
  timeline.TakeHeard(1);
  EXPECT_EQ(FrameHeard(timeline), 10 * kPacketFrames);
}

TEST(TitleTimeline, PacketsSharingAPositionSpreadTheirPageOverItsFrames) {
  // Ogg: every packet of a page carries the page's position. A page of 4000 bytes with
  // ten packets of 1024 frames: a change half way through the page's bytes begins half
  // way through its frames.
  TitleTimeline timeline;
  timeline.Arrived("first", 0);
  for (uint64_t page = 0; page < 3; ++page)
    for (uint64_t packet = 0; packet < 10; ++packet) {
      if (page == 1 && packet == 0) timeline.Arrived("mid page", 4000 + 2000);
      timeline.Decoded(DecodedRun{page * 4000, 400, (page * 10 + packet) * 1024, 1024});
    }
  timeline.TakeHeard(1);
  EXPECT_EQ(FrameHeard(timeline), 10 * 1024 + 5 * 1024);
}

TEST(TitleTimeline, ARunOfUnknownSizeEndsWhereTheNextBegins) {
  TitleTimeline timeline;
  timeline.Arrived("first", 0);
  timeline.Arrived("second", 1500);
  timeline.Decoded(DecodedRun{1000, 0, 0, 1000});
  timeline.Decoded(DecodedRun{2000, 0, 1000, 1000});
  timeline.TakeHeard(1);
  EXPECT_EQ(FrameHeard(timeline), 500u);
}

TEST(TitleTimeline, TheFirstChangeStandsForTheAudioBeforeIt) {
  // Its block came after audio the decoder had already turned into frames.
  TitleTimeline timeline;
  DecodePackets(timeline, 0, 30);
  timeline.Arrived("first", 20 * kPacketBytes);
  DecodePackets(timeline, 30, 31);
  EXPECT_EQ(timeline.next_frame(), 0u);
  EXPECT_TRUE(timeline.TakeHeard(0).empty());  // nothing heard yet: nothing shows
  EXPECT_EQ(timeline.TakeHeard(1), Texts{"first"});
}

TEST(TitleTimeline, DroppedAudioHandsItsChangesToTheNextAudioInOrderEachOnce) {
  TitleTimeline timeline;
  timeline.Arrived("A", 0);
  timeline.Arrived("B", 10 * kPacketBytes);
  timeline.Arrived("C", 20 * kPacketBytes);
  timeline.Arrived("D", 30 * kPacketBytes);
  DecodePackets(timeline, 0, 40);
  EXPECT_EQ(timeline.taken_position(), std::nullopt);
  EXPECT_EQ(timeline.TakeHeard(5 * kPacketFrames), Texts{"A"});
  EXPECT_EQ(timeline.taken_position(), 0u);
  // The queue dropped frames 6 to 34 unheard (a flush): the next heard is past B, C, D.
  EXPECT_EQ(timeline.LatestHeard(35 * kPacketFrames), "D");
  EXPECT_EQ(timeline.TakeHeard(35 * kPacketFrames), (Texts{"B", "C", "D"}));
  // What is heard now comes from D's bytes on (the song tape keeps from there).
  EXPECT_EQ(timeline.taken_position(), 30 * kPacketBytes);
  EXPECT_TRUE(timeline.TakeHeard(40 * kPacketFrames).empty());
  EXPECT_EQ(timeline.taken_position(), 30 * kPacketBytes);
  EXPECT_EQ(timeline.pending(), 0u);
}

TEST(TitleTimeline, ARepeatedTitleIsNoChange) {
  // A rejoined connection names the title it left off with, where the old one ended (the
  // join dropped the repeated audio, so the two blocks' positions coincide); a server
  // resends its block.
  TitleTimeline timeline;
  timeline.Arrived("A", 0);
  timeline.Arrived("B", 10 * kPacketBytes);
  timeline.Arrived("B", 15 * kPacketBytes);  // rejoined: B again
  timeline.Arrived("C", 15 * kPacketBytes);  // and the server moved on at once
  timeline.Arrived("C", 16 * kPacketBytes);
  DecodePackets(timeline, 0, 20);
  EXPECT_EQ(timeline.TakeHeard(20 * kPacketFrames), (Texts{"A", "B", "C"}));
  // A title that comes back after another is a change again.
  timeline.Arrived("B", 20 * kPacketBytes);
  DecodePackets(timeline, 20, 22);
  EXPECT_EQ(timeline.TakeHeard(22 * kPacketFrames), Texts{"B"});
}

TEST(TitleTimeline, TheEndPlacesWhatWaitsAtTheLastFrame) {
  TitleTimeline timeline;
  timeline.Arrived("A", 0);
  DecodePackets(timeline, 0, 10);
  timeline.Arrived("within the last packet", 9 * kPacketBytes + 200);
  timeline.Arrived("after the audio", 10 * kPacketBytes + 50);
  timeline.Ended(10 * kPacketFrames);
  EXPECT_EQ(timeline.TakeHeard(9 * kPacketFrames + 1), Texts{"A"});
  EXPECT_EQ(timeline.TakeHeard(10 * kPacketFrames), Texts{"within the last packet"});
  EXPECT_EQ(timeline.TakeHeard(10 * kPacketFrames + 1), Texts{"after the audio"});
}

TEST(TitleTimeline, AFloodOfBlocksIsBoundedAndHandsOutTheOldestEarly) {
  TitleTimeline timeline;
  for (int i = 0; i < 1000; ++i)
    timeline.Arrived("title " + std::to_string(i), static_cast<uint64_t>(i) * 10);
  EXPECT_LE(timeline.pending(), 2 * TitleTimeline::kMaxPending);
  // The ones pushed out are due at once, the latest of them last; the rest wait for
  // their audio, in order.
  EXPECT_EQ(timeline.next_frame(), 0u);
  const Texts early = timeline.TakeHeard(0);
  ASSERT_EQ(early.size(), TitleTimeline::kMaxPending);
  EXPECT_EQ(early.back(), "title 935");
  EXPECT_EQ(timeline.taken_position(), 9350u);
  timeline.Decoded(DecodedRun{0, 20'000, 0, 20'000});
  timeline.Ended(20'000);
  const Texts rest = timeline.TakeHeard(20'001);
  ASSERT_EQ(rest.size(), TitleTimeline::kMaxPending);
  EXPECT_EQ(rest.front(), "title 936");
  EXPECT_EQ(rest.back(), "title 999");
}

TEST(TitleTimeline, AStreamNobodyHearsHandsOutEverythingThatCame) {
  TitleTimeline timeline;
  timeline.Arrived("A", 0);
  timeline.Arrived("B", 5000);
  DecodePackets(timeline, 0, 5);
  EXPECT_EQ(timeline.TakeAll(), (Texts{"A", "B"}));
  EXPECT_EQ(timeline.taken_position(), 5000u);
  EXPECT_EQ(timeline.pending(), 0u);
  EXPECT_FALSE(timeline.LatestHeard(UINT64_MAX).has_value());
}

}  // namespace
}  // namespace sonavire::engine
