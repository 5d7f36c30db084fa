// The song tape: titles mark where songs begin, bytes are kept from the song that may
// still be heard, within its caps, and readers keep what they were handed.
#include "tape/song_tape.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace sonavire::engine {
namespace {

std::vector<uint8_t> Counting(size_t size, uint64_t from) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((from + i) * 7 + 3);
  return bytes;
}

std::vector<uint8_t> Flatten(const TapeRead& read) {
  std::vector<uint8_t> bytes;
  for (const TapeSlice& slice : read.slices)
    bytes.insert(bytes.end(), slice.bytes.get(), slice.bytes.get() + slice.size);
  return bytes;
}

// Appends [from, to) in runs of `run` bytes.
void Feed(SongTape& tape, uint64_t from, uint64_t to, size_t run = 5000) {
  for (uint64_t at = from; at < to; at += run) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(run, to - at));
    tape.Append(Counting(size, at), at);
  }
}

std::string Block(const std::string& title) { return "StreamTitle='" + title + "';StreamUrl='';"; }

TEST(SongTape, TitlesMarkSongsAndTheFirstCoversTheStreamsStart) {
  SongTape tape;
  Feed(tape, 100, 8292);
  tape.Mark(Block("A - One"), 8292);
  Feed(tape, 8292, 20000);
  tape.Mark(Block("A - One"), 16484);  // repeated: no new song
  tape.Mark("StreamUrl='x';", 18000);  // no title: a song without one
  tape.Mark(Block("B - Two"), 19000);
  const std::vector<TapeMark> marks = tape.Marks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].offset, 100u);
  EXPECT_TRUE(marks[0].first);
  EXPECT_EQ(marks[0].title, "A - One");
  EXPECT_EQ(marks[1].offset, 18000u);
  EXPECT_EQ(marks[1].title, "");
  EXPECT_EQ(marks[2].offset, 19000u);
  EXPECT_FALSE(marks[2].first);
  EXPECT_EQ(tape.SongEnd(100), 18000u);
  EXPECT_EQ(tape.SongEnd(19000), std::nullopt);
  EXPECT_EQ(tape.MarkFrom(101)->offset, 18000u);
  EXPECT_EQ(tape.MarkFrom(18000)->offset, 18000u);
  EXPECT_EQ(tape.MarkFrom(19001), std::nullopt);

  const TapeRead read = tape.Read(8292, 19000);
  EXPECT_EQ(read.from, 8292u);
  EXPECT_EQ(read.end, 19000u);
  EXPECT_EQ(Flatten(read), Counting(19000 - 8292, 8292));
  EXPECT_EQ(tape.Head(), Counting(64 * 1024 < 19900 ? 64 * 1024 : 19900, 100));
}

TEST(SongTape, KeepsFromTheSongBeforeTheOneHeardAndWithinItsCaps) {
  SongTape tape;
  Feed(tape, 0, 300'000);
  tape.Mark(Block("one"), 8192);
  tape.Mark(Block("two"), 300'000);
  Feed(tape, 300'000, 600'000);
  tape.Mark(Block("three"), 600'000);
  tape.Mark(Block("four"), 620'000);
  Feed(tape, 600'000, 700'000);
  // Nothing heard yet: everything is kept.
  EXPECT_EQ(tape.begin(), 0u);
  ASSERT_EQ(tape.Marks().size(), 4u);

  // "two" is heard while the decoder has read into "four" (short titles, a decoder that
  // reads ahead): "two" and the song before it stay.
  tape.Heard(300'000);
  Feed(tape, 700'000, 710'000);
  EXPECT_EQ(tape.begin(), 0u);
  ASSERT_EQ(tape.Marks().size(), 4u);

  // "three" is heard (a metadata block inside it too): "two" may still be shown, "one"
  // goes but for the end of its song in the chunk where "two" begins.
  tape.Heard(600'000);
  tape.Heard(610'000);
  Feed(tape, 710'000, 720'000);
  std::vector<TapeMark> marks = tape.Marks();
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[1].title, "two");
  EXPECT_GT(tape.begin(), marks[0].offset);
  EXPECT_LE(tape.begin(), 300'000u);
  EXPECT_GT(tape.begin(), 300'000u - 64 * 1024);  // whole chunks go
  EXPECT_EQ(Flatten(tape.Read(300'000, 600'000)), Counting(300'000, 300'000));
  tape.Heard(300'000);  // an older position changes nothing
  EXPECT_EQ(tape.Marks().size(), 4u);
  // What the title shown may name: from the song before the one heard.
  const std::vector<TapeMark> showable = tape.MarksSinceHeard();
  ASSERT_EQ(showable.size(), 3u);
  EXPECT_EQ(showable[0].title, "two");

  // 15 minutes at 100 bytes a second: 90,000 bytes kept at most, whatever is heard.
  tape.SetByteRate(100);
  Feed(tape, 720'000, 800'000);
  EXPECT_LE(tape.end() - tape.begin(), 90'000u + 64 * 1024);
  EXPECT_GE(tape.end() - tape.begin(), 90'000u);
  marks = tape.Marks();
  ASSERT_EQ(marks.size(), 1u);  // "four" began before the bytes held: its start is lost
  EXPECT_EQ(marks[0].title, "four");
  EXPECT_LT(marks[0].offset, tape.begin());
  // The stream's first bytes stay aside.
  EXPECT_EQ(tape.Head(), Counting(64 * 1024, 0));
}

TEST(SongTape, BytesAtAPositionHeldReplaceWhatFollowsAndGapsStayGaps) {
  SongTape tape;
  Feed(tape, 0, 10'000);
  tape.Mark(Block("one"), 2000);
  tape.Mark(Block("two"), 9000);
  const TapeRead before = tape.Read(0);
  // A ring restarted at 6000: what the tape held from there is replaced, the mark too.
  std::vector<uint8_t> other(3000, 0xAB);
  tape.Append(other, 6000);
  ASSERT_EQ(tape.Marks().size(), 1u);
  EXPECT_EQ(tape.end(), 9000u);
  std::vector<uint8_t> expected = Counting(6000, 0);
  expected.insert(expected.end(), other.begin(), other.end());
  EXPECT_EQ(Flatten(tape.Read(0)), expected);
  // What a reader was handed before is as it was.
  EXPECT_EQ(Flatten(before), Counting(10'000, 0));
  // A gap: reads stop at it, and a read from inside it starts after it.
  tape.Append(Counting(100, 20'000), 20'000);
  EXPECT_EQ(tape.Read(0).end, 9000u);
  const TapeRead after = tape.Read(9500);
  EXPECT_EQ(after.from, 20'000u);
  EXPECT_EQ(Flatten(after), Counting(100, 20'000));
}

TEST(SongTape, AReaderWaitsForBytesAndTheFinishWhileTheSourceAppends) {
  SongTape tape;
  std::thread source([&] {
    for (uint64_t at = 0; at < 2'000'000; at += 1000) {
      tape.Append(Counting(1000, at), at);  // nothing heard: nothing is dropped
      if (at % 100'000 == 0) tape.Mark(Block("song " + std::to_string(at)), at);
    }
    tape.Finish();
  });
  uint64_t position = 0;
  std::vector<uint8_t> taken;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool finished = tape.finished();
    const TapeRead read = tape.Read(position, position + 300'000);
    ASSERT_EQ(read.from, position) << "dropped before it was taken";
    const std::vector<uint8_t> bytes = Flatten(read);
    taken.insert(taken.end(), bytes.begin(), bytes.end());
    position = read.end;
    if (finished && position == tape.end()) break;
    tape.WaitFor(position, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  source.join();
  EXPECT_EQ(taken, Counting(2'000'000, 0));
  // Finished: nothing more is taken.
  tape.Append(Counting(10, 2'000'000), 2'000'000);
  EXPECT_EQ(tape.end(), 2'000'000u);
}

// A station may send a new title of 4 KB with every byte of audio: marks closer than
// kMarkSpacing are one, at most max_marks are held, and their bytes count with the audio's.
TEST(SongTape, MarksStayBoundedHoweverManyTitlesComeAndWhateverTheyCost) {
  struct Case {
    const char* name;
    size_t title_bytes;
    uint64_t spacing;  // audio bytes between titles
    TapeLimits limits;
    size_t most_marks;
  };
  const Case cases[] = {
      {"a long title after every byte", 4000, 1, {}, 200'000 / kMarkSpacing + 1},
      {"long titles whose bytes outweigh the audio",
       4000,
       300,
       {.max_bytes = 1 << 20},
       (1 << 20) / (4000 + kMarkOverhead)},
      {"short titles, more than max_marks", 8, 300, {}, TapeLimits{}.max_marks},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    SongTape tape(item.limits);
    std::string title(item.title_bytes, 'x');
    uint64_t at = 0;
    for (int i = 0; i < 200'000; ++i) {
      tape.Append(Counting(item.spacing, at), at);
      at += item.spacing;
      const std::string number = std::to_string(i);
      title.replace(0, number.size(), number);
      tape.Mark(Block(title), at);
      if (i % 997 != 0) continue;
      ASSERT_LE(tape.mark_count(), item.most_marks) << "after " << i + 1 << " titles";
      // Whole chunks of 64 KB go: the audio held may pass its share by less than one.
      ASSERT_LE(tape.mark_bytes() + tape.held_bytes(), item.limits.max_bytes + 64 * 1024);
    }
    const std::vector<TapeMark> marks = tape.Marks();
    uint64_t counted = 0;
    for (size_t i = 0; i < marks.size(); ++i) {
      counted += marks[i].title.size() + kMarkOverhead;
      if (i > 0) {
        EXPECT_GE(marks[i].offset, marks[i - 1].offset + kMarkSpacing);
      }
    }
    EXPECT_EQ(counted, tape.mark_bytes());
    // The last title is the one shown now: never lost.
    EXPECT_EQ(marks.back().title, title);
    EXPECT_EQ(tape.end(), at);
    EXPECT_EQ(Flatten(tape.Read(at - 100)), Counting(100, at - 100));
  }
}

TEST(SongTape, ATitleCloserThanTheSpacingRenamesTheLastMark) {
  SongTape tape;
  Feed(tape, 0, 3000);
  tape.Mark(Block("X"), 100);
  tape.Mark(Block("A"), 1000);
  tape.Mark(Block("B"), 1100);  // A's song is a hundred bytes: B's it is
  std::vector<TapeMark> marks = tape.Marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].offset, 1000u);
  EXPECT_EQ(marks[1].title, "B");
  tape.Mark(Block("X"), 1200);  // back to X: X's song goes on
  marks = tape.Marks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].title, "X");
  EXPECT_EQ(tape.mark_bytes(), 1 + kMarkOverhead);
  tape.Mark(Block("C"), 1000 + kMarkSpacing);
  ASSERT_EQ(tape.Marks().size(), 2u);
  EXPECT_EQ(tape.Marks()[1].offset, 1000 + kMarkSpacing);
}

TEST(SongTape, ABellRingsWhenTheTapeHasGrownAsFarAsAskedOnTitlesAndOnTheFinish) {
  SongTape tape;
  auto bell = std::make_shared<TapeBell>();
  Feed(tape, 0, 1000);
  tape.Watch(bell, 5000);
  EXPECT_FALSE(bell->Take());
  Feed(tape, 1000, 5000);  // up to byte 4999
  EXPECT_FALSE(bell->Take());
  Feed(tape, 5000, 5001);
  EXPECT_TRUE(bell->Take());
  Feed(tape, 5001, 9000);  // rung once for a position
  EXPECT_FALSE(bell->Take());
  tape.Mark(Block("A"), 9000);
  EXPECT_TRUE(bell->Take());
  tape.Watch(bell, 100);  // held already
  EXPECT_TRUE(bell->Take());
  tape.Watch(bell, UINT64_MAX);
  Feed(tape, 9000, 100'000);
  EXPECT_FALSE(bell->Take());
  tape.Unwatch(bell);
  tape.Mark(Block("B"), 100'000);
  tape.Finish();
  EXPECT_FALSE(bell->Take());
  SongTape other;
  other.Watch(bell, UINT64_MAX);
  other.Finish();
  EXPECT_TRUE(bell->Take());
}

TEST(SongTape, WhatAWatchingReaderHasYetToReadIsKeptWithinTheLimits) {
  SongTape tape({.max_bytes = 1 << 20});
  auto bell = std::make_shared<TapeBell>();
  for (uint64_t at = 0; at < 600'000; at += 1000) {
    Feed(tape, at, at + 1000);
    tape.Mark(Block("song " + std::to_string(at)), at + 1000);
  }
  tape.Watch(bell, UINT64_MAX, 100'000);
  // Songs of a thousand bytes: the one heard is far past what the reader has read.
  tape.Heard(590'000);
  Feed(tape, 600'000, 610'000);
  EXPECT_LE(tape.begin(), 100'000u);
  EXPECT_EQ(Flatten(tape.Read(100'000, 101'000)), Counting(1000, 100'000));
  // Never more than the limits, though.
  Feed(tape, 610'000, 1'200'000);
  EXPECT_GT(tape.begin(), 100'000u);
  EXPECT_LE(tape.mark_bytes() + tape.held_bytes(), (1u << 20) + 64 * 1024);
  // Read on, then gone: the rule of the song heard again (the last, from 600,000 on: the
  // one before it begins at 599,000).
  tape.Heard(1'195'000);
  tape.Watch(bell, UINT64_MAX, 500'000);
  Feed(tape, 1'200'000, 1'210'000);
  EXPECT_LE(tape.begin(), 500'000u);
  tape.Unwatch(bell);
  Feed(tape, 1'210'000, 1'220'000);
  EXPECT_GT(tape.begin(), 500'000u);
  EXPECT_LE(tape.begin(), 599'000u);
}

TEST(SongTape, TheByteRateComesFromIcyBr) {
  struct Case {
    const char* value;
    uint64_t rate;
  };
  const Case cases[] = {{"128", 16000},      {"0", 0}, {"", 0}, {"128,128", 0}, {"99999", 0}, {"-1", 0},
                        {"10000", 1'250'000}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.value);
    EXPECT_EQ(ByteRateOfHeaders({{"Content-Type", "audio/mpeg"}, {"ICY-BR", item.value}}), item.rate);
  }
  EXPECT_EQ(ByteRateOfHeaders({}), 0u);
}

}  // namespace
}  // namespace sonavire::engine
