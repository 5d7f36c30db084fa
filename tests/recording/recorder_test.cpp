// Songs cut from a tape fed by hand with real encoded audio, titles at positions that
// fall inside frames: each file holds the frames that begin in its song, as they were,
// after only the tag (MP3) or the stream's header pages (Ogg); ffprobe reads them.
#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "codec_cases.h"
#include "probe.h"
#include "recording/id3_tag.h"
#include "test_station.h"

namespace sonavire::recording {
namespace {

using testing::CodecCase;
using testing::kCodecs;
using testing::ProbeJson;
using testing::ReadWhole;
using testing::TempFolder;

std::vector<uint8_t> Tone(test::Codec codec, double seconds) {
  const bool opus = codec == test::Codec::OggOpus;
  return test::EncodeTone(codec, 440.0, seconds, opus ? 48000 : 44100, 2, opus ? 96 : 128);
}

std::string Block(const std::string& title) { return "StreamTitle='" + title + "';"; }

// The frames of stream that begin in [begin, end), as one run of bytes.
std::vector<uint8_t> FramesBetween(Container container, const std::vector<uint8_t>& stream, uint64_t begin, uint64_t end) {
  std::vector<uint8_t> bytes;
  for (const Frame& frame : ScanFrames(container, stream, true).frames)
    if (frame.offset >= begin && frame.offset < end)
      bytes.insert(bytes.end(), stream.begin() + static_cast<ptrdiff_t>(frame.offset),
                   stream.begin() + static_cast<ptrdiff_t>(frame.offset + frame.size));
  return bytes;
}

// The recorder's news, waited for on the test's thread.
class NewsBox {
 public:
  Recorder::NewsListener Listener() {
    return [this](const RecorderNews& news) {
      std::lock_guard lock(mutex_);
      news_.push_back(news);
      arrived_.notify_all();
    };
  }
  std::vector<RecorderNews> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return news_.size() >= count; });
    return news_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecorderNews> news_;
};

// A stream on a tape: its bytes in runs of 3000, titles at the given positions.
struct TapedStream {
  std::vector<uint8_t> bytes;
  std::shared_ptr<engine::SongTape> tape = std::make_shared<engine::SongTape>();

  void Feed(uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to; at += 3000) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(3000, to - at));
      tape->Append(std::span(bytes).subspan(static_cast<size_t>(at), size), at);
    }
  }
};

TEST(Recorder, SaveThisSongWritesTheFramesBetweenTheTitlesAfterItsTagOrHeaders) {
  for (const CodecCase& item : kCodecs) {
    SCOPED_TRACE(item.extension);
    TempFolder music;
    TapedStream stream{Tone(item.codec, 6.0)};
    const uint64_t one = stream.bytes.size() / 4 + 5;
    const uint64_t two = stream.bytes.size() * 2 / 3 + 77;
    for (const Frame& frame : ScanFrames(item.container, stream.bytes, true).frames)
      ASSERT_TRUE(frame.offset != one && frame.offset != two) << "a title where a frame begins";
    stream.Feed(0, one);
    stream.tape->Mark(Block("Tone - First"), one / 2);
    stream.tape->Mark(Block("Caf\xE9 - Second"), one);  // Latin-1, as stations send it
    stream.Feed(one, one + 2000);
    NewsBox news;
    {
      Recorder recorder(news.Listener());
      const engine::TapeMark mark = stream.tape->Marks().at(1);
      recorder.Save(SongOrder{stream.tape, mark, "Test: Station", music.path()});
      stream.Feed(one + 2000, two);
      stream.tape->Mark(Block("Third"), two);
      stream.Feed(two, stream.bytes.size());  // the song ends once the next title's frames are in
      const std::vector<RecorderNews> told = news.WaitFor(1);
      ASSERT_EQ(told.size(), 1u);
      ASSERT_FALSE(told[0].failed) << told[0].text;
      EXPECT_EQ(told[0].text, "Saved \"Caf\xC3\xA9 - Second\".");
      const std::filesystem::path expected_path =
          music.path() / "Sonavire" / "Test_ Station" / (std::string("Caf\xC3\xA9 - Second.") + item.extension);
      EXPECT_EQ(told[0].path, expected_path);

      std::vector<uint8_t> expected;
      if (item.container == Container::Mpeg) expected = Id3v2Tag("Caf\xC3\xA9", "Second");
      if (item.container == Container::Ogg) expected = OggHeaderPages(stream.bytes);
      const std::vector<uint8_t> frames = FramesBetween(item.container, stream.bytes, one, two);
      expected.insert(expected.end(), frames.begin(), frames.end());
      EXPECT_EQ(ReadWhole(expected_path), expected);
      const std::string json = ProbeJson(expected_path);
      EXPECT_NE(json.find("\"codec_type\": \"audio\""), std::string::npos) << json;
      if (item.container == Container::Mpeg) {
        EXPECT_NE(json.find("\"title\": \"Second\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"artist\": \"Caf\xC3\xA9\""), std::string::npos) << json;
      }
    }
  }
}

TEST(Recorder, RecordSplitsEverySongAndKeepsThePartialOneOnlyWhenAsked) {
  for (const bool keep_partial : {false, true}) {
    SCOPED_TRACE(keep_partial ? "keeping the partial song" : "without the partial song");
    TempFolder music;
    // Songs of six seconds: longer than the shortest one recorded alone.
    TapedStream stream{Tone(test::Codec::Mp3, 30.0)};
    stream.tape->SetByteRate(16'000);
    const uint64_t size = stream.bytes.size();
    const std::vector<uint64_t> marks = {size / 5 + 11, size * 2 / 5 + 3, size * 3 / 5 + 99, size * 4 / 5};
    stream.Feed(0, 20'000);
    stream.tape->Mark(Block("Playing - When Turned On"), 8192);
    NewsBox news;
    Recorder recorder(news.Listener());
    recorder.Record(RecordOrder{stream.tape, stream.tape->Marks().at(0), keep_partial, "Station", music.path()});
    uint64_t fed = 20'000;
    for (size_t i = 0; i < marks.size(); ++i) {
      stream.Feed(fed, marks[i]);
      stream.tape->Mark(Block("Artist - Song " + std::to_string(i + 1)), marks[i]);
      // The song before is whole once the frame that spans the title is in: one at a time,
      // each is told on its own.
      fed = marks[i] + 3000;
      stream.Feed(marks[i], fed);
      if (keep_partial || i > 0) news.WaitFor(keep_partial ? i + 1 : i);
    }
    stream.Feed(fed, size);
    const size_t expected_files = keep_partial ? 4 : 3;
    const std::vector<RecorderNews> told = news.WaitFor(expected_files);
    ASSERT_EQ(told.size(), expected_files);
    for (const RecorderNews& item : told) ASSERT_FALSE(item.failed) << item.text;
    if (keep_partial) {
      EXPECT_EQ(told[0].text, "Saved \"Playing - When Turned On\" without its beginning.");
      std::vector<uint8_t> expected = Id3v2Tag("Playing", "When Turned On");
      const std::vector<uint8_t> frames = FramesBetween(Container::Mpeg, stream.bytes, 0, marks[0]);
      expected.insert(expected.end(), frames.begin(), frames.end());
      EXPECT_EQ(ReadWhole(told[0].path), expected);
    }
    for (size_t song = 0; song < 3; ++song) {
      const RecorderNews& item = told[song + (keep_partial ? 1 : 0)];
      const std::string title = "Song " + std::to_string(song + 1);
      EXPECT_EQ(item.path, music.path() / "Sonavire" / "Station" / ("Artist - " + title + ".mp3"));
      std::vector<uint8_t> expected = Id3v2Tag("Artist", title);
      const std::vector<uint8_t> frames = FramesBetween(Container::Mpeg, stream.bytes, marks[song], marks[song + 1]);
      expected.insert(expected.end(), frames.begin(), frames.end());
      EXPECT_EQ(ReadWhole(item.path), expected) << title;
    }
    // The fourth song is under way: stopping finishes it with what it has.
    recorder.StopRecording();
    const std::vector<RecorderNews> last = news.WaitFor(expected_files + 1);
    ASSERT_EQ(last.size(), expected_files + 1);
    EXPECT_EQ(last.back().text, "Saved \"Artist - Song 4\" cut short.");
    EXPECT_EQ(ReadWhole(last.back().path).size() - Id3v2Tag("Artist", "Song 4").size(),
              FramesBetween(Container::Mpeg, stream.bytes, marks[3], size).size());
  }
}

TEST(Recorder, AFolderThatCannotBeWrittenIsToldAndLeavesNoFile) {
  TempFolder music;
  testing::WriteWhole(music.path() / "Sonavire", {'x'});  // a file where the folder goes
  TapedStream stream{Tone(test::Codec::AacAdts, 2.0)};
  stream.Feed(0, stream.bytes.size());
  stream.tape->Mark(Block("Song"), 100);
  stream.tape->Finish();
  NewsBox news;
  Recorder recorder(news.Listener());
  recorder.Save(SongOrder{stream.tape, stream.tape->Marks().at(0), "Station", music.path()});
  const std::vector<RecorderNews> told = news.WaitFor(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].failed);
  EXPECT_NE(told[0].text.find("cannot be made"), std::string::npos) << told[0].text;
  EXPECT_TRUE(told[0].path.empty());
}

TEST(Recorder, AStreamItCannotCutIsToldAndTheTapeFinishedEndsAFileWithWhatItHas) {
  TempFolder music;
  NewsBox news;
  Recorder recorder(news.Listener());
  auto noise = std::make_shared<engine::SongTape>();
  const std::vector<uint8_t> text(20'000, 'x');
  noise->Append(text, 0);
  recorder.Save(SongOrder{noise, engine::TapeMark{0, "Song", true}, "Station", music.path()});
  std::vector<RecorderNews> told = news.WaitFor(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].failed);
  EXPECT_NE(told[0].text.find("cannot be cut"), std::string::npos) << told[0].text;

  // An existing file is not replaced; the song ends where its tape was finished.
  TapedStream stream{Tone(test::Codec::AacAdts, 2.0)};
  stream.Feed(0, stream.bytes.size() / 2);
  stream.tape->Mark(Block("Song"), 100);
  std::filesystem::create_directories(music.path() / "Sonavire" / "Station");
  testing::WriteWhole(music.path() / "Sonavire" / "Station" / "Song.aac", {'m', 'i', 'n', 'e'});
  recorder.Save(SongOrder{stream.tape, stream.tape->Marks().at(0), "Station", music.path()});
  stream.tape->Finish();
  told = news.WaitFor(2);
  ASSERT_EQ(told.size(), 2u);
  ASSERT_FALSE(told[1].failed) << told[1].text;
  EXPECT_EQ(told[1].path, music.path() / "Sonavire" / "Station" / "Song (2).aac");
  EXPECT_EQ(ReadWhole(music.path() / "Sonavire" / "Station" / "Song.aac"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  const std::vector<uint8_t> half(stream.bytes.begin(), stream.bytes.begin() + static_cast<ptrdiff_t>(stream.bytes.size() / 2));
  EXPECT_EQ(ReadWhole(told[1].path), FramesBetween(Container::Adts, half, 0, half.size()));
}

}  // namespace
}  // namespace sonavire::recording

namespace sonavire::recording {
namespace {

TEST(ShownSong, IsTheOneTitledAsShownThatTheDecoderHasReached) {
  const std::vector<engine::TapeMark> marks = {
      {0, "A", true}, {1000, "B", false}, {2000, "A", false}, {3000, "C", false}};
  struct Case {
    const char* name;
    std::string shown;
    uint64_t decoded;
    uint64_t offset;
  };
  const Case cases[] = {
      {"shown and reached", "B", 2500, 1000},
      {"the later of two so titled that is reached", "A", 2500, 2000},
      {"the earlier when the later is not reached", "A", 1500, 0},
      {"shown before the decoder reached it", "C", 2500, 3000},
      {"no mark so titled: the last reached", "Z", 2500, 2000},
      {"nothing reached but the first", "Z", 10, 0},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const std::optional<engine::TapeMark> song = ShownSong(marks, item.shown, item.decoded);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->offset, item.offset);
  }
  EXPECT_EQ(ShownSong({}, "A", 0), std::nullopt);
}

}  // namespace
}  // namespace sonavire::recording
