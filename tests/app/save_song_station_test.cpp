// Save this song and Record through the window, against the loopback test station (sound
// to SDL's dummy driver), with HOME and the desktop's user-dirs.dirs in a folder of the
// test's own: each file holds, byte for byte, the frames the station sent between the
// song's title and the next (after only the ID3 tag of an MP3, or the Ogg stream's header
// pages), ffprobe reads it and its tags, an existing file is never replaced, and a folder
// that cannot be written is told in status panel 1 while the stream plays on.

#include <QAction>
#include <QDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "../recording/probe.h"
#include "app/status_bar.h"
#include "gui_support.h"
#include "hls_station.h"
#include "recording/frame_scan.h"
#include "recording/id3_tag.h"
#include "scoped_environment.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr int kActivityPanel = 1;
constexpr const char* kStationName = "Sonavire Test Station";

// The frames of the audio sent that begin in [begin, end): what a song's file holds
// after its tag or header pages.
std::vector<uint8_t> FramesBetween(recording::Container container, const std::vector<uint8_t>& sent,
                                   int64_t begin, int64_t end) {
  std::vector<uint8_t> bytes;
  for (const recording::Frame& frame : recording::ScanFrames(container, sent, false).frames) {
    const auto at = static_cast<int64_t>(frame.offset);
    if (at >= begin && at < end)
      bytes.insert(bytes.end(), sent.begin() + at, sent.begin() + at + static_cast<int64_t>(frame.size));
  }
  return bytes;
}

// The station's title marks on its first connection, by title.
std::optional<int64_t> MarkOf(const test::TestStation& station, const std::string& title) {
  for (const test::TitleMark& mark : station.TitleMarks(1))
    if (mark.title == title) return mark.audio_offset;
  return std::nullopt;
}

}  // namespace

class SaveSongStationTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->Set("HOME", home_->path().toUtf8());
    environment_->Set("XDG_CONFIG_HOME", (home_->path() + "/config").toUtf8());
    QDir(home_->path()).mkpath("config");
    // The desktop's own name for the music folder, read from its file.
    QFile dirs(home_->path() + "/config/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("# written by the desktop\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    dirs.close();
    folder_ = std::make_unique<PresetFolder>();
    window_ = OpenWindow(folder_->ini);
    QVERIFY(Activate(window_.get()));
  }
  void cleanup() {
    window_.reset();
    folder_.reset();
    environment_.reset();
    home_.reset();
    QCOMPARE(boxes_.Boxes().size(), size_t{0});
  }

  void savedSongIsWhatTheStationSentBetweenItsTitles_data();
  void savedSongIsWhatTheStationSentBetweenItsTitles();
  void savedHlsSongIsTheAudioOfItsSegments_data();
  void savedHlsSongIsTheAudioOfItsSegments();
  void recordSplitsThreeSongsIntoThreeFiles();
  void recordJoinsTitlesOfAHundredthOfASecondIntoSongsOfFiveSeconds();
  void aFolderThatCannotBeWrittenIsToldAndTheStreamPlaysOn();

 private:
  std::filesystem::path StationFolder() const {
    return std::filesystem::path(home_->path().toStdString()) / "Tunes" / "Sonavire" / kStationName;
  }
  QString Panel() const { return window_->Ui().stsbrMain->PanelText(kActivityPanel); }

  void Play(const std::string& url) {
    TypeAndAdd(*window_, QString::fromStdString(url));
    const int row = RowOf(*window_->Ui().lstvwStations, QString::fromStdString(url));
    QVERIFY(row >= 0);
    DoubleClickRow(*window_->Ui().lstvwStations, row);
    QTRY_COMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  }
  // Waits until the window shows title.
  void WaitForTitle(const std::string& title) {
    QTRY_COMPARE_WITH_TIMEOUT(window_->Snapshot().title, title, 10'000);
  }

  BoxWatcher boxes_;
  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<ScopedEnvironment> environment_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
};

void SaveSongStationTest::savedSongIsWhatTheStationSentBetweenItsTitles_data() {
  QTest::addColumn<int>("codec");
  QTest::addColumn<QString>("extension");
  QTest::newRow("mp3") << static_cast<int>(test::Codec::Mp3) << "mp3";
  QTest::newRow("aac") << static_cast<int>(test::Codec::AacAdts) << "aac";
  QTest::newRow("vorbis") << static_cast<int>(test::Codec::OggVorbis) << "ogg";
}

void SaveSongStationTest::savedSongIsWhatTheStationSentBetweenItsTitles() {
  QFETCH(int, codec);
  QFETCH(QString, extension);
  test::StationConfig config;
  config.codec = static_cast<test::Codec>(codec);
  config.titles = {"Tone - First", "Tone - Second", "Tone - Third", "Tone - Fourth"};
  config.title_period_seconds = 1.0;
  // A sine tone compresses well in Vorbis (about 3 KB/s): blocks close enough for every
  // title to be sent.
  config.metaint = 1024;
  test::TestStation station(config);
  // Someone's files of the names the song may get: they stay, and the song takes the next
  // number.
  const std::string ext = "." + extension.toStdString();
  std::filesystem::create_directories(StationFolder());
  for (const char* title : {"Tone - Second", "Tone - Third"})
    recording::testing::WriteWhole(StationFolder() / (title + ext), {'m', 'i', 'n', 'e'});

  Play(station.url());
  WaitForTitle("Tone - Second");
  // The song saved is the one shown when the key comes: Second, or the one after it when a
  // busy machine let Second end first.
  const std::string shown = window_->Snapshot().title;
  QVERIFY2(shown == "Tone - Second" || shown == "Tone - Third", shown.c_str());
  const std::string next = shown == "Tone - Second" ? "Tone - Third" : "Tone - Fourth";
  const QString shown_text = QString::fromStdString(shown);
  const std::string song_title = shown.substr(shown.find(" - ") + 3);  // the tag's title
  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(Panel(), "Saving \"" + shown_text + "\" once it has ended.");
  const std::filesystem::path saved = StationFolder() / (shown + " (2)" + ext);
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(saved), 10'000);
  QTRY_COMPARE(Panel(), "Saved \"" + shown_text + "\".");
  QCOMPARE(recording::testing::ReadWhole(StationFolder() / (shown + ext)),
           (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));

  const std::optional<int64_t> begin = MarkOf(station, shown);
  const std::optional<int64_t> end = MarkOf(station, next);
  QVERIFY(begin && end);
  const std::vector<uint8_t> sent = station.SentAudio(1);
  const recording::Container container = recording::DetectContainer(sent);
  std::vector<uint8_t> expected;
  if (container == recording::Container::Mpeg) expected = recording::Id3v2Tag("Tone", song_title);
  if (container == recording::Container::Ogg) expected = recording::OggHeaderPages(sent);
  const std::vector<uint8_t> frames = FramesBetween(container, sent, *begin, *end);
  QVERIFY(frames.size() > 1000);
  expected.insert(expected.end(), frames.begin(), frames.end());
  QVERIFY(recording::testing::ReadWhole(saved) == expected);

  const std::string json = recording::testing::ProbeJson(saved);
  QVERIFY2(json.find("\"codec_type\": \"audio\"") != std::string::npos, json.c_str());
  if (container == recording::Container::Mpeg) {
    QVERIFY2(json.find("\"title\": \"" + song_title + "\"") != std::string::npos, json.c_str());
    QVERIFY2(json.find("\"artist\": \"Tone\"") != std::string::npos, json.c_str());
  }
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
}

void SaveSongStationTest::savedHlsSongIsTheAudioOfItsSegments_data() {
  QTest::addColumn<int>("format");
  // Packed AAC reaches the tape as ADTS, as an ICY station's does.
  QTest::newRow("mpeg-ts") << static_cast<int>(test::HlsFormat::MpegTs);
}

// The HLS station keeps no record of what it sent: the file must be whole ADTS frames
// that ffprobe reads as AAC, as long as a title lasts (two one-second segments).
void SaveSongStationTest::savedHlsSongIsTheAudioOfItsSegments() {
  QFETCH(int, format);
  test::HlsConfig config;
  config.format = static_cast<test::HlsFormat>(format);
  config.segment_seconds = 1.0;
  config.window_segments = 3;
  config.titles = {"Hls - One", "Hls - Two", "Hls - Three"};
  config.title_period_seconds = 2.0;
  config.low_variant = false;
  config.video_variant = false;
  test::HlsStation station(config);
  Play(station.url("/master.m3u8"));
  // Whichever title shows first began before the stream did: save the next one.
  const std::string first = window_->Snapshot().title;
  QTRY_VERIFY_WITH_TIMEOUT(!window_->Snapshot().title.empty() && window_->Snapshot().title != first, 10'000);
  const std::string title = window_->Snapshot().title;
  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  const std::filesystem::path folder =
      std::filesystem::path(home_->path().toStdString()) / "Tunes" / "Sonavire";
  std::filesystem::path saved;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
          if (it->path().filename() == title + ".aac") saved = it->path();
        return !saved.empty();
      }(),
      15'000);
  QTRY_COMPARE(Panel(), QString::fromStdString("Saved \"" + title + "\"."));
  const std::vector<uint8_t> bytes = recording::testing::ReadWhole(saved);
  const recording::FrameScan scan = recording::ScanFrames(recording::Container::Adts, bytes, true);
  size_t covered = 0;
  for (const recording::Frame& frame : scan.frames) covered += frame.size;
  QCOMPARE(covered, bytes.size());
  // 1024 samples a frame at 44.1 kHz: two seconds, give or take a frame at either end.
  QVERIFY2(scan.frames.size() >= 84 && scan.frames.size() <= 89, std::to_string(scan.frames.size()).c_str());
  const std::string json = recording::testing::ProbeJson(saved);
  QVERIFY2(json.find("\"codec_name\": \"aac\"") != std::string::npos, json.c_str());
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
}

void SaveSongStationTest::recordSplitsThreeSongsIntoThreeFiles() {
  test::StationConfig config;
  config.titles = {"Song - One", "Song - Two", "Song - Three", "Song - Four", "Song - Five", "Song - Six"};
  // Songs long enough to be recorded alone, in stream time, sent as fast as the player
  // takes them: its ring holds sixteen seconds, so it does not wait for them all.
  config.title_period_seconds = 5.5;
  config.title_tones = {440};
  config.paced = false;
  const std::vector<std::string> titles = config.titles;
  const auto index_of = [&titles](const std::string& title) {
    return static_cast<size_t>(std::find(titles.begin(), titles.end(), title) - titles.begin());
  };
  test::TestStation station(config);
  Play(station.url());
  WaitForTitle("Song - One");
  QAction* record = window_->findChild<QAction*>(QStringLiteral("mntmRecord"));
  QVERIFY(record != nullptr);
  QVERIFY(record->isCheckable());
  // Recording starts with the title after the one shown when the key comes: One, or Two
  // when a busy machine let One end first.
  const size_t on_at = index_of(window_->Snapshot().title);
  QVERIFY2(on_at <= 1, window_->Snapshot().title.c_str());
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  QVERIFY(record->isChecked());
  const std::vector<std::string> songs(titles.begin() + static_cast<std::ptrdiff_t>(on_at) + 1,
                                       titles.begin() + static_cast<std::ptrdiff_t>(on_at) + 4);
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(StationFolder() / (songs.back() + ".mp3")), 15'000);
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  QVERIFY(!record->isChecked());

  const std::vector<uint8_t> sent = station.SentAudio(1);
  for (size_t i = 0; i < songs.size(); ++i) {
    const std::optional<int64_t> begin = MarkOf(station, songs[i]);
    const std::optional<int64_t> end = MarkOf(station, titles[on_at + 2 + i]);
    QVERIFY(begin && end);
    std::vector<uint8_t> expected = recording::Id3v2Tag("Song", songs[i].substr(7));
    const std::vector<uint8_t> frames = FramesBetween(recording::Container::Mpeg, sent, *begin, *end);
    expected.insert(expected.end(), frames.begin(), frames.end());
    QVERIFY2(recording::testing::ReadWhole(StationFolder() / (songs[i] + ".mp3")) == expected,
             songs[i].c_str());
  }
  // The song shown when Record was turned on is not kept (RecordPartial is off); the one
  // coming in when it was turned off is finished with what had come: the song after the
  // three, or the one after that when a busy machine let that one end first.
  const std::string after = titles[on_at + 4];
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(StationFolder() / (after + ".mp3")), 5000);
  std::set<std::string> expected_files = {songs[0] + ".mp3", songs[1] + ".mp3", songs[2] + ".mp3",
                                          after + ".mp3"};
  if (on_at + 5 < titles.size() && std::filesystem::exists(StationFolder() / (titles[on_at + 5] + ".mp3")))
    expected_files.insert(titles[on_at + 5] + ".mp3");
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(StationFolder()))
    files.insert(entry.path().filename());
  QCOMPARE(files, expected_files);
}

// A station whose title changes a hundred times a second: recording writes files of five
// seconds at least (each named after the last title it holds), not one a title, and the
// panel tells of songs saved, never of one of which nothing came.
void SaveSongStationTest::recordJoinsTitlesOfAHundredthOfASecondIntoSongsOfFiveSeconds() {
  test::StationConfig config;
  config.titles.clear();
  for (int i = 0; i < 100; ++i) config.titles.push_back("Fast - " + std::to_string(i));
  config.title_period_seconds = 0.01;
  config.title_tones = {440};
  config.metaint = 160;  // a block for every hundredth of a second at 128 kbit/s
  config.paced = false;
  test::TestStation station(config);
  Play(station.url());
  QTRY_VERIFY_WITH_TIMEOUT(!window_->Snapshot().title.empty(), 10'000);
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  const auto mp3_files = [this] {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(StationFolder(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      if (it->path().extension() == ".mp3") files.push_back(it->path());
    return files;
  };
  QTRY_VERIFY_WITH_TIMEOUT(mp3_files().size() >= 2, 15'000);
  QTRY_VERIFY2(Panel().startsWith(QLatin1String("Saved")), qPrintable(Panel()));
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  // The file under way is finished with what had come.
  const size_t before_stop = mp3_files().size();
  QTRY_VERIFY_WITH_TIMEOUT(Panel().contains(QLatin1String("cut short")) || mp3_files().size() > before_stop,
                           5000);
  const std::vector<std::filesystem::path> files = mp3_files();
  // Twenty seconds or so came: a handful of files, not two thousand.
  QVERIFY2(files.size() <= 6, std::to_string(files.size()).c_str());
  size_t whole = 0;
  for (const std::filesystem::path& file : files) {
    const std::vector<uint8_t> bytes = recording::testing::ReadWhole(file);
    const recording::FrameScan scan = recording::ScanFrames(recording::Container::Mpeg, bytes, true);
    const double seconds = static_cast<double>(scan.frames.size()) * 1152 / 44100;
    QVERIFY2(file.stem().string().rfind("Fast - ", 0) == 0, file.c_str());
    if (seconds >= 4.95) ++whole;  // five seconds of bytes at the rate announced, within a frame
  }
  // All but the one cut short last five seconds.
  QVERIFY2(whole + 1 >= files.size(), std::to_string(whole).c_str());
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
}

void SaveSongStationTest::aFolderThatCannotBeWrittenIsToldAndTheStreamPlaysOn() {
  test::StationConfig config;
  config.codec = test::Codec::AacAdts;
  config.titles = {"Tone - First", "Tone - Second"};
  config.title_period_seconds = 1.0;
  test::TestStation station(config);
  // A file where the folder should be: no one, root included, can make the folder.
  std::filesystem::create_directories(StationFolder().parent_path().parent_path());
  recording::testing::WriteWhole(StationFolder().parent_path(), {'x'});
  Play(station.url());
  WaitForTitle("Tone - First");
  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QTRY_VERIFY_WITH_TIMEOUT(Panel().contains(QLatin1String("cannot be made")), 5000);
  // The message stays over the status pass for a while, and the stream plays on.
  const uint64_t heard = window_->Snapshot().frames_played;
  QTest::qWait(1200);  // two status passes leave it: only letting them run can show it
  QVERIFY(Panel().contains(QLatin1String("cannot be made")));
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Playing);
  QVERIFY(window_->Snapshot().frames_played > heard);
  QCOMPARE(boxes_.Boxes().size(), size_t{0});
}

QTEST_MAIN(SaveSongStationTest)
#include "save_song_station_test.moc"
