// Ogg stations through the window: a loopback server sends a chain of Ogg songs (Vorbis
// or Opus), each named in its own comment header, as Ogg stations name their songs. The
// listener adds the link and double-clicks it: each song's title shows in the panel as
// the song is heard, and a title heard for 10 s goes into the history like any other
// (sound to SDL's dummy driver, a temporary XDG_DATA_HOME). The history's heard time runs
// on a ManualTimekeeper that the test moves on; the songs play in real time.

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/history_link.h"
#include "app/history_model.h"
#include "app/history_window.h"
#include "app/label.h"
#include "document_server.h"
#include "gui_support.h"
#include "history/history_file.h"
#include "manual_timekeeper.h"
#include "scoped_environment.h"
#include "test_station.h"
#include "tone_encoder.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

// Songs of `seconds` each, chained, song i titled titles[i] (with "Artist - Title" split
// into ARTIST and TITLE fields, as encoders write them).
std::string OggChain(test::Codec codec, const std::vector<std::string>& titles,
                     const std::vector<double>& seconds) {
  std::vector<uint8_t> chain;
  for (size_t i = 0; i < titles.size(); ++i) {
    test::ToneParameters tone;
    tone.codec = codec;
    tone.tone_hz = 440.0 * static_cast<double>(i + 1);
    tone.serial = static_cast<uint32_t>(i + 1);
    const size_t dash = titles[i].find(" - ");
    if (dash == std::string::npos) {
      tone.comments = {{"TITLE", titles[i]}};
    } else {
      tone.comments = {{"ARTIST", titles[i].substr(0, dash)}, {"TITLE", titles[i].substr(dash + 3)}};
    }
    test::ToneEncoder encoder(tone);
    while (encoder.fed_seconds() < seconds[i]) encoder.produce(chain);
    encoder.finish(chain);
  }
  return std::string(chain.begin(), chain.end());
}

}  // namespace

class OggTitlesStationTest : public QObject {
  Q_OBJECT
 private slots:
  void eachSongsTitleShowsAndGoesToTheHistory_data();
  void eachSongsTitleShowsAndGoesToTheHistory();
};

void OggTitlesStationTest::eachSongsTitleShowsAndGoesToTheHistory_data() {
  QTest::addColumn<int>("codec");
  QTest::newRow("vorbis") << static_cast<int>(test::Codec::OggVorbis);
  QTest::newRow("opus") << static_cast<int>(test::Codec::OggOpus);
}

void OggTitlesStationTest::eachSongsTitleShowsAndGoesToTheHistory() {
  QFETCH(int, codec);
  QTemporaryDir data;
  ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", data.path().toUtf8());
  test::DocumentServer server;
  // The first song is heard for 10 s of the history's time, the second is not.
  constexpr double kFirstSongSeconds = 3.0;
  server.Serve("/songs.ogg",
               test::Document{.content_type = "application/ogg",
                              .body = OggChain(static_cast<test::Codec>(codec),
                                               {"Nina Ost - Hafen", "Morgen"}, {kFirstSongSeconds, 2.0})});
  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  QVERIFY(Activate(window.get()));
  auto owned_time = std::make_unique<test::ManualTimekeeper>();
  test::ManualTimekeeper& time = *owned_time;
  window->History().UseTimekeeper(std::move(owned_time));
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, QString::fromStdString(server.url("/songs.ogg")));
  DoubleClickRow(*ui.lstvwStations, 0);

  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), QStringLiteral("Nina Ost - Hafen"), 5000);
  QCOMPARE(window->NowPlaying().title, QStringLiteral("Nina Ost - Hafen"));
  time.Advance(std::chrono::seconds(10));
  // The next title shows once the first song has been heard, not when its header arrives
  // (the whole chain arrives at once, in the first second).
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblPlaying->Caption(), QStringLiteral("Morgen"), 15000);
  const double heard = window->Snapshot().seconds_heard;
  QVERIFY2(heard > kFirstSongSeconds - 0.5,
           qPrintable(QStringLiteral("the second title showed after %1 s").arg(heard)));

  const std::string history_path = data.filePath(QStringLiteral("sonavire/history.tsv")).toStdString();
  QTRY_COMPARE_WITH_TIMEOUT(history::ReadHistory(history_path).size(), size_t{1}, 5000);
  QCOMPARE(history::ReadHistory(history_path).front().title, std::string("Nina Ost - Hafen"));
  QVERIFY(boxes.Boxes().empty());
  QVERIFY(window->close());
}

QTEST_MAIN(OggTitlesStationTest)
#include "ogg_titles_station_test.moc"
