// Links from outside the window: what each kind of link names (a URL, a playlist file
// by path or file: URL, and the links that name nothing, each with its message), adding
// only stations new to the list, and the command line that carries them.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include "app/command_line.h"
#include "app/open_links.h"

using namespace sonavire;
using namespace sonavire::app;

// The tests hand links to StationOfLink and StationsOfLinks, and argument lists to
// ReadCommandLine, and compare what comes back with tables or fixed lists. Qt Test calls a slot
// ending in _data before the slot it belongs to, and then runs that slot once per row. Playlist
// files are real: Write puts them into folder_, which the tests of this object share, so a file
// written while a table is built is still there when its row runs. A second Write under the same
// name would replace the first file's bytes.
class OutsideLinksTest : public QObject {
  Q_OBJECT
 private slots:
  // When this check fails, Qt Test runs none of the tests, which would otherwise build their paths
  // in a folder that does not exist.
  void initTestCase() { QVERIFY(folder_.isValid()); }
  void eachLinkNamesAStationOrSaysWhyNot_data();
  void eachLinkNamesAStationOrSaysWhyNot();
  void aFifoOrAHugeFileIsNotReadWhole();
  void onlyNewStationsAreAddedAndTheFirstPlays();
  void commandLineMakesPathsAbsoluteAndKnowsItsOptions_data();
  void commandLineMakesPathsAbsoluteAndKnowsItsOptions();

 private:
  // Returns the full path, ready to serve as a link. The file is closed when the local QFile goes
  // out of scope, so the bytes are on disk before the caller opens the path. A failure ends the
  // program with qFatal, because QVERIFY cannot return from a function that has a result.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
  }

  QTemporaryDir folder_;
};

// In each row exactly one of url and error is filled: a link either names a station or has a
// message. An empty title beside a url means that the link brought no name with it.
void OutsideLinksTest::eachLinkNamesAStationOrSaysWhyNot_data() {
  QTest::addColumn<QString>("link");
  QTest::addColumn<QString>("url");  // empty: names no station
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("error");  // a part of the message

  QTest::newRow("http") << "http://radio.example/live"
                        << "http://radio.example/live"
                        << ""
                        << "";
  // The scheme is recognised in capitals, and the address comes back exactly as given, port and
  // query included. Although its path ends in .pls, a web address is itself the station and is not
  // opened as a playlist.
  QTest::newRow("https, scheme in capitals") << "HTTPS://radio.example:8443/a.pls?x=1"
                                             << "HTTPS://radio.example:8443/a.pls?x=1"
                                             << ""
                                             << "";
  // The scheme is accepted here but nothing follows it, so the message is about the address and
  // not about the kind of link.
  QTest::newRow("http without a host") << "http://"
                                       << ""
                                       << ""
                                       << "is not a valid web address";
  QTest::newRow("other scheme") << "ftp://radio.example/a.mp3"
                                << ""
                                << ""
                                << "only http and https addresses and playlist files";
  QTest::newRow("script") << "javascript:alert(1)"
                          << ""
                          << ""
                          << "only http and https addresses";
  // The text after the line feed has the form of a section header in the preset file. The link
  // must be refused whole; cutting it at the line feed would leave a url, and the row expects
  // none.
  QTest::newRow("line feed") << "http://radio.example/a\n[Preset 9]"
                             << ""
                             << ""
                             << "control characters";
  // A bare file name has neither a scheme nor a leading slash. StationOfLink does not look for it
  // in the current folder; ReadCommandLine is what turns such names into absolute paths
  // beforehand.
  QTest::newRow("relative path") << "station.pls"
                                 << ""
                                 << ""
                                 << "only http and https addresses";

  // Of the two entries only the first is expected, together with Title1, which carries the same
  // number.
  const QString pls = Write(QStringLiteral("station.pls"),
                            "[playlist]\nNumberOfEntries=2\nFile1=http://one.example/stream\nTitle1=One FM\n"
                            "File2=http://two.example/stream\n");
  QTest::newRow("PLS by path") << pls << "http://one.example/stream"
                               << "One FM"
                               << "";
  QTest::newRow("PLS by file URL") << QUrl::fromLocalFile(pls).toString() << "http://one.example/stream"
                                   << "One FM"
                                   << "";
  // The ftp entry is passed over for the same reason an ftp link is refused, so the first usable
  // entry counts, not the first line. "Zwei" is the title from the #EXTINF line directly above
  // that entry. The file name holds a space and a non-ASCII letter to test the conversion of
  // paths.
  const QString m3u = Write(QStringLiteral("with space ü.m3u"),
                            "#EXTM3U\nftp://skipped.example/\n#EXTINF:-1,Zwei\nhttps://zwei.example/x\n");
  QTest::newRow("M3U, a refused entry first, odd name") << m3u << "https://zwei.example/x"
                                                        << "Zwei"
                                                        << "";
  // Fully encoded, the space in the name becomes %20 and the ü becomes %C3%BC, so the link must be
  // decoded before the file can be found.
  QTest::newRow("M3U by encoded file URL")
      << QUrl::fromLocalFile(m3u).toString(QUrl::FullyEncoded) << "https://zwei.example/x"
      << "Zwei"
      << "";
  // The title holds an XML entity: "X &amp; Y" in the file must reach the station as "X & Y".
  const QString xspf =
      Write(QStringLiteral("a.xspf"),
            "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
            "<track><location>http://x.example/s</location><title>X &amp; "
            "Y</title></track></trackList></playlist>");
  QTest::newRow("XSPF") << xspf << "http://x.example/s"
                        << "X & Y"
                        << "";

  // The expected part is the system's own text for a missing file, so the reason for the failed
  // open has to be carried into the message.
  QTest::newRow("missing file") << folder_.filePath(QStringLiteral("gone.pls")) << ""
                                << ""
                                << "No such file or directory";
  QTest::newRow("a folder") << folder_.path() << ""
                            << ""
                            << "it is not a playlist file";
  // The length 14 is given because the bytes contain zeros: 4 bytes, 6 zeros and 4 more. Without
  // it the QByteArray would end at the first zero.
  QTest::newRow("audio, not a playlist")
      << Write(QStringLiteral("song.mp3"), QByteArray("ID3\x04\0\0\0\0\0\0\xFF\xFB\x90\x64", 14)) << ""
      << ""
      << "it is not a playlist";
  // The segment name seg1.ts is relative to the address the list was loaded from, and a local file
  // has no such address. The #EXT-X- tag is what sets this list apart from a plain M3U.
  QTest::newRow("HLS") << Write(QStringLiteral("live.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg1.ts\n")
                       << ""
                       << ""
                       << "plays from its web address only";
  // stream.mp3 has no scheme, so the list is readable but offers no address that could become a
  // station.
  QTest::newRow("only relative entries") << Write(QStringLiteral("rel.m3u"), "#EXTM3U\nstream.mp3\n") << ""
                                         << ""
                                         << "Cannot open";
}

void OutsideLinksTest::eachLinkNamesAStationOrSaysWhyNot() {
  QFETCH(QString, link);
  QFETCH(QString, url);
  QFETCH(QString, title);
  QFETCH(QString, error);
  const LinkStation station = StationOfLink(link);
  QCOMPARE(QString::fromStdString(station.url), url);
  QCOMPARE(QString::fromStdString(station.title), title);
  // An empty expectation needs its own exact comparison, since contains() is true for an empty
  // string whatever the message says.
  if (error.isEmpty()) {
    QCOMPARE(QString::fromStdString(station.error), QString());
  } else {
    QVERIFY2(QString::fromStdString(station.error).contains(error), station.error.c_str());
  }
}

void OutsideLinksTest::aFifoOrAHugeFileIsNotReadWhole() {
  // A pipe nobody writes to would hold the window forever if it were read.
  const QString fifo = folder_.filePath(QStringLiteral("pipe.pls"));
  // Mode 0600 lets the owner read the pipe, so a refusal comes from the kind of file and not from
  // its permissions.
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QElapsedTimer clock;
  clock.start();
  LinkStation station = StationOfLink(fifo);
  // The bound catches a call that waits a while and then gives up. A call that blocks for good
  // would not get as far as this line.
  QVERIFY(clock.elapsed() < 2000);
  QVERIFY2(QString::fromStdString(station.error).contains(QStringLiteral("not a playlist file")),
           station.error.c_str());

  // One byte over the limit: refused, though it starts as a good playlist.
  QByteArray huge("[playlist]\nFile1=http://big.example/\n");
  // The limit is 1 << 20 = 1048576 bytes. The two lines take 37 bytes, so 1048540 semicolons bring
  // the file to 1048577.
  huge.append(QByteArray((1 << 20) + 1 - huge.size(), ';'));
  station = StationOfLink(Write(QStringLiteral("huge.pls"), huge));
  QVERIFY2(QString::fromStdString(station.error).contains(QStringLiteral("too large")),
           station.error.c_str());
  // One byte less makes exactly 1048576, which is still accepted: the limit itself is allowed.
  huge.chop(1);
  station = StationOfLink(Write(QStringLiteral("just.pls"), huge));
  QCOMPARE(QString::fromStdString(station.url), QStringLiteral("http://big.example/"));
}

void OutsideLinksTest::onlyNewStationsAreAddedAndTheFirstPlays() {
  TPresets presets;
  // The pointer is used again after another preset has been added, so the list must keep its
  // presets where they are when it grows.
  TRadioPreset* known = presets.Add("http://Known.example/live");
  known->Name = "Kept Name";
  const QString pls =
      Write(QStringLiteral("new.pls"), "[playlist]\nFile1=http://new.example/\nTitle1=New One\n");

  // Four links cover the cases in one call: one refused, one known under another spelling, one new
  // from a playlist, and the known one again. The known address differs from the stored one only
  // in the case of its scheme and host, and must still match.
  const LinkStations stations =
      StationsOfLinks({QStringLiteral("gopher://x"), QStringLiteral("HTTP://known.example/live"), pls,
                       QStringLiteral("http://known.example/live")},
                      presets);
  QCOMPARE(presets.Count(), 2);
  QCOMPARE(presets.Items(0).Name, std::string("Kept Name"));  // the known one is left as it was
  QCOMPARE(presets.Items(1).URL, std::string("http://new.example/"));
  QCOMPARE(presets.Items(1).Name, std::string("New One"));
  // The result carries preset ids, not positions in the list.
  QCOMPARE(stations.added, std::vector<uint64_t>{presets.Items(1).Id()});
  // The second link is the first to name a station, so that one is to be played although it was
  // already in the list; being newly added gives no priority.
  QCOMPARE(stations.to_play, std::optional<uint64_t>(known->Id()));  // the first that names a station
  // Only the refused link leaves an error. A link to a known station is no failure, and the
  // message quotes the link it belongs to.
  QCOMPARE(stations.errors.size(), size_t{1});
  QVERIFY(QString::fromStdString(stations.errors[0]).contains(QStringLiteral("\"gopher://x\"")));

  const LinkStations nothing = StationsOfLinks({QStringLiteral("mailto:a@b")}, presets);
  QVERIFY(!nothing.to_play);
  QVERIFY(nothing.added.empty());
  QCOMPARE(presets.Count(), 2);
}

// The arguments come without the program's name, so the first entry is already a link or an
// option.
void OutsideLinksTest::commandLineMakesPathsAbsoluteAndKnowsItsOptions_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QStringList>("links");
  QTest::addColumn<QString>("print");  // a part of it
  QTest::addColumn<bool>("usage_error");

  QTest::newRow("none") << QStringList{} << QStringList{} << "" << false;
  // Only the two relative paths change. From /work/here, "../up/b.m3u" becomes /work/up/b.m3u,
  // with the dots resolved and not merely appended.
  QTest::newRow("URL and paths") << QStringList{"http://a.example/", "list.pls", "../up/b.m3u", "/abs/c.xspf",
                                                "file:///d.pls"}
                                 << QStringList{"http://a.example/", "/work/here/list.pls", "/work/up/b.m3u",
                                                "/abs/c.xspf", "file:///d.pls"}
                                 << "" << false;
  // "my:list.pls" starts like a scheme and is passed on unchanged. In "./x:y" a slash comes before
  // the colon, so it is a path and becomes /work/here/x:y.
  QTest::newRow("a colon later in a path is no scheme")
      << QStringList{"my:list.pls", "./x:y"} << QStringList{"my:list.pls", "/work/here/x:y"} << "" << false;
  // The "--" itself is dropped, and what follows is taken as a path even with a leading dash.
  QTest::newRow("after --, a dash is a file")
      << QStringList{"--", "-odd.pls"} << QStringList{"/work/here/-odd.pls"} << "" << false;
  // The link before the option is still collected; asking for help is not a usage error, but an
  // unknown option is.
  QTest::newRow("help") << QStringList{"http://a/", "--help"} << QStringList{"http://a/"} << "Usage: sonavire"
                        << false;
  QTest::newRow("version") << QStringList{"--version"} << QStringList{} << "Sonavire " << false;
  QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QStringList{}
                                  << "unknown option --frobnicate" << true;
}

void OutsideLinksTest::commandLineMakesPathsAbsoluteAndKnowsItsOptions() {
  QFETCH(QStringList, arguments);
  QFETCH(QStringList, links);
  QFETCH(QString, print);
  QFETCH(bool, usage_error);
  // The base folder is passed in, so the results do not depend on where the test is started.
  const CommandLine line = ReadCommandLine(arguments, QStringLiteral("/work/here"));
  QCOMPARE(line.links, links);
  // A row without expected text demands that nothing is printed; the others need only contain
  // their part.
  QVERIFY2(print.isEmpty() ? line.print.isEmpty() : line.print.contains(print), qPrintable(line.print));
  QCOMPARE(line.usage_error, usage_error);
}

QTEST_GUILESS_MAIN(OutsideLinksTest)
#include "outside_links_test.moc"
