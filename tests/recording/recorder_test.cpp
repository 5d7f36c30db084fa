// Songs cut from a tape fed by hand with real encoded audio, titles at positions that
// fall inside frames: each file holds the frames that begin in its song, as they were,
// after only the tag (MP3) or the stream's header pages (Ogg); ffprobe reads them.
#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

// Opus gets 48 kHz because it does not take 44.1 kHz.
std::vector<uint8_t> Tone(test::Codec codec, double seconds) {
  const bool opus = codec == test::Codec::OggOpus;
  return test::EncodeTone(codec, 440.0, seconds, opus ? 48000 : 44100, 2, opus ? 96 : 128);
}

// The title as an ICY stream carries it: Block("Third") is StreamTitle='Third';
std::string Block(const std::string& title) { return "StreamTitle='" + title + "';"; }

// The frames of stream that begin in [begin, end), as one run of bytes.
std::vector<uint8_t> FramesBetween(Container container, const std::vector<uint8_t>& stream, uint64_t begin,
                                   uint64_t end) {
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
  // Until the news tell of `count` songs in all.
  std::vector<RecorderNews> WaitForSongs(int count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
      int songs = 0;
      for (const RecorderNews& item : news_) songs += item.songs;
      return songs >= count;
    });
    return news_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  // Guarded by mutex_, in order of arrival and never cleared.
  std::vector<RecorderNews> news_;
};

// A stream on a tape: its bytes in runs of 3000, titles at the given positions.
struct TapedStream {
  std::vector<uint8_t> bytes;
  // Shared, because the orders given to the recorder hold the tape as well.
  std::shared_ptr<engine::SongTape> tape = std::make_shared<engine::SongTape>();

  // Appends [from, to), each run at its own position in the stream: Feed(0, 7000) makes runs of
  // 3000, 3000 and 1000. Each call should start where the last one ended, or the tape gets a gap,
  // and to must not pass the end of bytes.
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
      const std::filesystem::path expected_path = music.path() / "Sonavire" / "Test_ Station" /
                                                  (std::string("Caf\xC3\xA9 - Second.") + item.extension);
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
    recorder.Record(
        RecordOrder{stream.tape, stream.tape->Marks().at(0), keep_partial, "Station", music.path()});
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
      const std::vector<uint8_t> frames =
          FramesBetween(Container::Mpeg, stream.bytes, marks[song], marks[song + 1]);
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

// Recording joins a song shorter than five seconds to the next, in one file named after
// the last title it holds: told by the tape's byte rate, or without one by the time
// between the titles' arrivals (a tape clock of audio time here).
TEST(Recorder, RecordJoinsShortSongsToTheNextInOneFileNamedAfterTheLast) {
  constexpr uint64_t kRate = 16'000;  // 128 kbit/s
  for (const bool by_rate : {true, false}) {
    SCOPED_TRACE(by_rate ? "by the byte rate" : "by the time between titles");
    TempFolder music;
    std::atomic<uint64_t> now_us{0};
    const auto origin = std::chrono::steady_clock::now();
    TapedStream stream{Tone(test::Codec::Mp3, 30.0)};
    stream.tape = std::make_shared<engine::SongTape>(
        engine::TapeLimits{}, [&] { return origin + std::chrono::microseconds(now_us.load()); });
    if (by_rate) stream.tape->SetByteRate(kRate);
    stream.Feed(0, kRate);
    stream.tape->Mark(Block("Before - Recording"), 8192);
    NewsBox news;
    Recorder recorder(news.Listener());
    recorder.Record(RecordOrder{stream.tape, stream.tape->Marks().at(0), false, "Station", music.path()});

    // Seconds of audio each title lasts: A joins B; C and D join E; 150 titles 20 ms
    // apart (50 a second) join G; H is under way when recording stops.
    std::vector<std::pair<std::string, double>> songs = {{"A", 2}, {"B", 7}, {"C", 1}, {"D", 0.5}, {"E", 6}};
    for (int i = 0; i < 150; ++i) songs.emplace_back("F" + std::to_string(i), 0.02);
    songs.insert(songs.end(), {{"G", 6}, {"H", 2}});
    std::map<std::string, uint64_t> at;
    uint64_t fed = kRate;
    for (const auto& [title, seconds] : songs) {
      at[title] = fed;
      now_us = fed * 1'000'000 / kRate;
      stream.tape->Mark(Block("Artist - " + title), fed);
      const uint64_t end = fed + static_cast<uint64_t>(seconds * kRate);
      stream.Feed(fed, end);
      fed = end;
    }
    const std::vector<RecorderNews> told = news.WaitForSongs(3);
    for (const RecorderNews& item : told) EXPECT_FALSE(item.failed) << item.text;
    recorder.StopRecording();
    const std::vector<RecorderNews> all = news.WaitForSongs(4);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().text, "Saved \"Artist - H\" cut short.");

    const std::filesystem::path folder = music.path() / "Sonavire" / "Station";
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      files.insert(entry.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"Artist - B.mp3", "Artist - E.mp3", "Artist - G.mp3",
                                            "Artist - H.mp3"}));
    const std::vector<uint8_t> sent(stream.bytes.begin(), stream.bytes.begin() + static_cast<ptrdiff_t>(fed));
    const struct {
      std::string title;
      uint64_t begin;
      uint64_t end;
    } expected_files[] = {
        {"B", at["A"], at["C"]}, {"E", at["C"], at["F0"]}, {"G", at["F0"], at["H"]}, {"H", at["H"], fed}};
    for (const auto& file : expected_files) {
      std::vector<uint8_t> expected = Id3v2Tag("Artist", file.title);
      const std::vector<uint8_t> frames = FramesBetween(Container::Mpeg, sent, file.begin, file.end);
      expected.insert(expected.end(), frames.begin(), frames.end());
      EXPECT_EQ(ReadWhole(folder / ("Artist - " + file.title + ".mp3")), expected) << file.title;
    }
  }
}

// The recorder's thread by its name, and how often it has gone to sleep.
std::string RecorderThread() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "recorder") return task.path().filename();
  }
  return {};
}

long Sleeps(const std::string& thread) {
  std::ifstream status("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// Sleeps(thread) once the thread has settled: the count has not moved for 100 ms (at
// most 5 s). Writing a file counts too (a write or an fsync that waits for the disk is a
// sleep), so a count is only compared once the thread's work is done.
long SettledSleeps(const std::string& thread) {
  long last = Sleeps(thread);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = Sleeps(thread);
    if (now == last) return now;
    last = now;
  }
  return last;
}

TEST(Recorder, SleepsUntilWorkComesAndWhileATapeHasNotBroughtWhatItNeeds) {
  NewsBox news;
  Recorder recorder(news.Listener());
  std::string thread;
  for (int tries = 0; tries < 1000 && thread.empty(); ++tries) {
    thread = RecorderThread();
    if (thread.empty()) std::this_thread::yield();
  }
  ASSERT_FALSE(thread.empty());
  const long idle = Sleeps(thread);
  // Nothing to save or record: a recorder that polled would wake several times here.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(Sleeps(thread) - idle, 1);

  // A song to save whose end has not come: it sleeps while the tape grows by a little ...
  TempFolder music;
  TapedStream stream{Tone(test::Codec::AacAdts, 8.0)};
  stream.Feed(0, 20'000);
  stream.tape->Mark(Block("Song"), 100);
  recorder.Save(SongOrder{stream.tape, stream.tape->Marks().at(0), "Station", music.path()});
  // The file is open once the folder is there.
  for (int tries = 0; tries < 10'000 && !std::filesystem::exists(music.path() / "Sonavire" / "Station");
       ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const long saving = SettledSleeps(thread);
  for (uint64_t at = 20'000; at < 40'000; at += 1000)
    stream.tape->Append(std::span(stream.bytes).subspan(static_cast<size_t>(at), 1000), at);
  // Not woken by the twenty appends (a recorder woken by each, or one that polled, would
  // sleep ten times and more here); it may meet the tape's lock a few times while they
  // hold it, the more so on a loaded machine.
  EXPECT_LE(SettledSleeps(thread) - saving, 3);
  // ... and saves it at once when its end comes.
  stream.tape->Mark(Block("Next"), 40'000);
  stream.Feed(40'000, 60'000);
  const std::vector<RecorderNews> told = news.WaitFor(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, "Saved \"Song\" without its beginning.");  // the stream's first

  // Saved: the tape that plays on wakes it no more.
  const long saved = SettledSleeps(thread);
  stream.Feed(60'000, stream.bytes.size());
  stream.tape->Mark(Block("Third"), stream.bytes.size());
  stream.tape->Finish();
  EXPECT_LE(SettledSleeps(thread) - saved, 1);
}

// What one pass brings is one piece of news: the status bar is not repeated for each.
TEST(Recorder, NewsOfSeveralSongsIsOneSentence) {
  const RecorderNews a{false, "Saved \"A\".", "/m/A.mp3"};
  const RecorderNews b{false, "Saved \"B\" cut short.", "/m/B (2).mp3"};
  const RecorderNews full{true, "The disk is full: The song was not saved.", {}};
  struct Case {
    std::vector<RecorderNews> news;
    RecorderNews told;
  };
  const Case cases[] = {
      {{a}, a},
      {{a, b, a, b}, {false, "Saved 4 songs, the last \"B (2)\".", "/m/B (2).mp3", 4}},
      {{a, full, b},
       {true, "Saved 2 songs; 1 was not: The disk is full: The song was not saved.", "/m/B (2).mp3", 3}},
      {{b, full},
       {true, "Saved 1 song; 1 was not: The disk is full: The song was not saved.", "/m/B (2).mp3", 2}},
      {{full, full},
       {true, "2 songs were not saved. The last: The disk is full: The song was not saved.", {}, 2}},
  };
  for (const Case& item : cases) {
    const RecorderNews told = NewsOfMany(item.news);
    SCOPED_TRACE(item.told.text);
    EXPECT_EQ(told.failed, item.told.failed);
    EXPECT_EQ(told.text, item.told.text);
    EXPECT_EQ(told.path, item.told.path);
    EXPECT_EQ(told.songs, item.told.songs);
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
  // Recorded, it is told once, not for every title.
  for (uint64_t at = 1000; at <= 20'000; at += 1000) noise->Mark(Block("Noise " + std::to_string(at)), at);
  recorder.Record(RecordOrder{noise, engine::TapeMark{0, "Song", true}, false, "Station", music.path()});
  told = news.WaitFor(2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].songs, 1) << told[1].text;
  EXPECT_NE(told[1].text.find("cannot be cut"), std::string::npos) << told[1].text;
  noise->Mark(Block("Noise again"), 20'000 + 1000);
  noise->Append(text, 20'000);
  recorder.StopRecording();

  // An existing file is not replaced; the song ends where its tape was finished.
  TapedStream stream{Tone(test::Codec::AacAdts, 2.0)};
  stream.Feed(0, stream.bytes.size() / 2);
  stream.tape->Mark(Block("Song"), 100);
  std::filesystem::create_directories(music.path() / "Sonavire" / "Station");
  testing::WriteWhole(music.path() / "Sonavire" / "Station" / "Song.aac", {'m', 'i', 'n', 'e'});
  recorder.Save(SongOrder{stream.tape, stream.tape->Marks().at(0), "Station", music.path()});
  stream.tape->Finish();
  told = news.WaitFor(3);
  ASSERT_EQ(told.size(), 3u);
  told.erase(told.begin());  // the recording's
  ASSERT_FALSE(told[1].failed) << told[1].text;
  EXPECT_EQ(told[1].path, music.path() / "Sonavire" / "Station" / "Song (2).aac");
  EXPECT_EQ(ReadWhole(music.path() / "Sonavire" / "Station" / "Song.aac"),
            (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  const std::vector<uint8_t> half(stream.bytes.begin(),
                                  stream.bytes.begin() + static_cast<ptrdiff_t>(stream.bytes.size() / 2));
  EXPECT_EQ(ReadWhole(told[1].path), FramesBetween(Container::Adts, half, 0, half.size()));
}

}  // namespace
}  // namespace sonavire::recording

namespace sonavire::recording {
namespace {

// Among marks with the shown title, the last at or before the decoded position wins. With A at 0
// and 2000, decoding at 2500 gives 2000 and at 1500 gives 0. If the title stands only ahead, its
// mark is taken all the same: C at 3000 while decoding is at 2500. A title without a mark falls
// back to the last mark reached, whatever its title.
TEST(ShownSong, IsTheOneTitledAsShownThatTheDecoderHasReached) {
  const std::vector<engine::TapeMark> marks = {
      {0, "A", true}, {1000, "B", false}, {2000, "A", false}, {3000, "C", false}};
  struct Case {
    const char* name;
    std::string shown;
    uint64_t decoded;
    // Where the expected mark stands. Offsets differ between the marks, so this tells the two
    // songs titled A apart.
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
  // Without marks there is nothing to fall back on, so the result is empty and callers have to
  // check it.
  EXPECT_EQ(ShownSong({}, "A", 0), std::nullopt);
}

}  // namespace
}  // namespace sonavire::recording
