// The links stations publish, added and played through the window as a user does: a
// .pls playlist that leads to the stream, and a live HLS master playlist. Each plays with
// its station's name and titles; the list keeps the link the user added, and the memo
// names the stream that plays. Real engine, loopback servers, sound to SDL's dummy driver.

#include <QPlainTextEdit>
#include <QTest>

#include "app/label.h"
#include "document_server.h"
#include "gui_support.h"
#include "hls_station.h"
#include "playlist_writer.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

class LinksStationTest : public QObject {
  Q_OBJECT
 private slots:
  void aPlaylistAndAnHlsLinkPlayWithTheirTitles();
};

void LinksStationTest::aPlaylistAndAnHlsLinkPlayWithTheirTitles() {
  test::TestStation station;
  test::DocumentServer documents;
  documents.Serve("/listen.pls",
                  test::PlaylistDocument(test::PlaylistKind::Pls, {{station.url(), "Test Tones"}}));
  const QString playlist_url = QString::fromStdString(documents.url("/listen.pls"));
  test::HlsConfig hls_config;
  hls_config.title_period_seconds = 2.0;
  test::HlsStation hls(hls_config);
  const QString hls_url = QString::fromStdString(hls.master_url());

  BoxWatcher boxes;
  PresetFolder folder;
  auto window = OpenWindow(folder.ini);
  const TfrmMainUi& ui = window->Ui();
  TypeAndAdd(*window, playlist_url);
  TypeAndAdd(*window, hls_url);
  QStringList rows = Rows(*ui.lstvwStations);
  rows.sort();
  QStringList expected{playlist_url + "|0 kbps", hls_url + "|0 kbps"};
  expected.sort();
  QCOMPARE(rows, expected);

  // The playlist: its station plays, and the memo says which stream that is.
  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, playlist_url));
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire Test Station"), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(ui.lblPlaying->Caption().startsWith(QLatin1String("Tone - ")), 10000);
  QVERIFY2(ui.mRawData->toPlainText().startsWith(QStringLiteral("Stream URL = ") +
                                                 QString::fromStdString(station.url())),
           qPrintable(ui.mRawData->toPlainText()));

  // The HLS link: the master's station name, its titles from the segments' ID3 tags.
  DoubleClickRow(*ui.lstvwStations, RowOf(*ui.lstvwStations, hls_url));  // not learned yet: its URL
  QTRY_COMPARE_WITH_TIMEOUT(ui.lblStation->Caption(), QStringLiteral("Sonavire HLS Test Station"), 15000);
  QTRY_VERIFY_WITH_TIMEOUT(ui.lblPlaying->Caption().startsWith(QLatin1String("Tone - ")), 10000);
  const QString first_title = ui.lblPlaying->Caption();
  QTRY_VERIFY_WITH_TIMEOUT(ui.lblPlaying->Caption() != first_title, 15000);
  QVERIFY(ui.lblPlaying->Caption().startsWith(QLatin1String("Tone - ")));
  QVERIFY(boxes.Boxes().empty());
  QCOMPARE(window->Snapshot().url, hls_url.toStdString());  // the link the user added
  // Learned as an ICY station's would be: the name, and the bit rate from the variant's BANDWIDTH.
  const QString learned =
      QStringLiteral("Sonavire HLS Test Station|%1 kbps").arg((hls.variants().back().bandwidth + 500) / 1000);
  QTRY_VERIFY_WITH_TIMEOUT(Rows(*ui.lstvwStations).contains(learned), 5000);
  QVERIFY2(Rows(*ui.lstvwStations).contains(QStringLiteral("Sonavire Test Station|128 kbps")),
           qPrintable(Rows(*ui.lstvwStations).join(QLatin1Char(','))));
  QVERIFY(window->close());
}

QTEST_MAIN(LinksStationTest)
#include "links_station_test.moc"
