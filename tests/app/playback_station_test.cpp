// The whole road of a station, driven as a user drives the window, against the real
// engine and the loopback test station, with sound going to SDL's disk driver: type the
// URL, click Add, double-click the row, then watch and hear it; a second station takes
// over; an unreachable one says so and leaves the window idle; closing writes what the
// stations announced. On the way it prints what the user sees in the first seconds after
// the first double-click (printed, never asserted).

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/label.h"
#include "app/spectrum_box.h"
#include "gui_support.h"
#include "presets/presets.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(float));

// What SDL's disk driver has written: interleaved stereo floats at 44100 Hz.
class DiskOutput {
 public:
  DiskOutput() : path_(qEnvironmentVariable("SDL_DISKAUDIOFILE")) {}

  qint64 Size() const { return QFileInfo(path_).size(); }

  // The last frames frames written (fewer when the file is shorter).
  std::vector<float> Tail(qint64 frames) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 whole = file.size() / kFrameBytes * kFrameBytes;
    const qint64 start = std::max<qint64>(0, whole - frames * kFrameBytes);
    file.seek(start);
    const QByteArray bytes = file.read(whole - start);
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
  }

  // Whether anything but silence was written past from; from moves on to what was read.
  bool SoundSince(qint64& from) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 whole = file.size() / kFrameBytes * kFrameBytes;
    if (whole <= from) return false;
    file.seek(from);
    const QByteArray bytes = file.read(whole - from);
    from = whole;
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const size_t count = static_cast<size_t>(bytes.size()) / sizeof(float);
    return std::any_of(samples, samples + count, [](float s) { return std::fabs(s) > 1e-3f; });
  }

  // The strongest frequency of the last half second written.
  double RecentTone() const {
    const std::vector<float> tail = Tail(kRate / 2);
    return test::DominantFrequency(tail.data(), tail.size() / kChannels, kChannels, kRate);
  }

 private:
  QString path_;
};

// "[hh:mm:ss]" as seconds; -1 for anything else.
int ElapsedSeconds(const QString& caption) {
  static const QRegularExpression form(QStringLiteral("^\\[(\\d{2,}):(\\d{2}):(\\d{2})\\]$"));
  const QRegularExpressionMatch match = form.match(caption);
  if (!match.hasMatch()) return -1;
  return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

const QRgb kYellow = QColor(255, 255, 0).rgb();
const QRgb kBlack = QColor(Qt::black).rgb();

// Height of column x's yellow bar (yellow from the bottom row up, black above it).
int BarHeight(const QImage& picture, int x) {
  int h = 0;
  while (h < picture.height() && picture.pixel(x, picture.height() - 1 - h) == kYellow) ++h;
  return h;
}

bool HasYellow(const QImage& picture) {
  for (int x = 0; x < picture.width(); ++x)
    if (BarHeight(picture, x) > 0) return true;
  return false;
}

// Every pixel of the strip yellow or black, and every column a bar on black.
bool OnlyBarsOnBlack(const QImage& picture) {
  for (int x = 0; x < picture.width(); ++x) {
    const int h = BarHeight(picture, x);
    for (int y = 0; y < picture.height() - h; ++y)
      if (picture.pixel(x, y) != kBlack) return false;
  }
  return true;
}

// The presets the file at path holds, as "URL|Name|Genre|BitRate|Metaint", each byte
// a character (so Latin-1 and UTF-8 bytes both show as they are stored).
QStringList PresetsInFile(const QString& path) {
  TPresets presets;
  presets.LoadFromFile(QFile::encodeName(path).toStdString());
  QStringList lines;
  for (int i = 0; i < presets.Count(); ++i) {
    const TRadioPreset& p = presets.Items(i);
    lines << QString::fromLatin1(p.URL + "|" + p.Name + "|" + p.Genre + "|" + std::to_string(p.BitRate) +
                                 "|" + std::to_string(p.Metaint));
  }
  return lines;
}

// What the memo shows, line by line.
QStringList MemoLines(const TfrmMainUi& ui) {
  return ui.mRawData->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class PlaybackStationTest : public QObject {
  Q_OBJECT
 private slots:
  void userPlaysTwoStationsFailsOnAThirdAndCloses();

 private:
  // Prints what the window shows, and when, from the double-click on row on.
  void OpenAndWatchTheFirstSeconds(int row);

  const TfrmMainUi& Ui() const { return window_->Ui(); }
  StationListView* List() const { return Ui().lstvwStations; }

  BoxWatcher boxes_;
  DiskOutput disk_;
  std::unique_ptr<TfrmMain> window_;
};

void PlaybackStationTest::OpenAndWatchTheFirstSeconds(int row) {
  PanelPaintWatcher paints(Ui().stsbrMain);
  qint64 sound_from = disk_.Size() / kFrameBytes * kFrameBytes;
  DoubleClickRow(*List(), row);
  const qint64 returned_ms = paints.Clock().elapsed();
  // The double-click returns at once; the window connects while it goes on answering.
  QVERIFY(window_->Snapshot().state != engine::PlayerState::Idle);

  struct SeenState {
    qint64 at_ms;
    QString what;
  };
  std::vector<SeenState> seen;
  const PanelPaintWatcher::PanelPaint* opening =
      paints.FirstWith(QStringLiteral("Opening new connection with "));
  QVERIFY(opening != nullptr);
  seen.push_back({opening->at_ms, QStringLiteral("panel 1 painted: ") + opening->panel1});
  seen.push_back({returned_ms, QStringLiteral("the double-click handler returns")});

  QString panel1 = Ui().stsbrMain->PanelText(1), station = Ui().lblStation->Caption(),
          title = Ui().lblPlaying->Caption(), time = Ui().lblTime->Caption();
  seen.push_back({returned_ms, QStringLiteral("shown then: panel 1: %1; lblStation: \"%2\"; "
                                              "lblPlaying: %3; lblTime: %4")
                                   .arg(panel1, station, title, time)});
  bool spectrum = false, sound = false, playing = false;
  while (paints.Clock().elapsed() < 3000) {
    const qint64 now = paints.Clock().elapsed();
    const auto note = [&](QString& last, const QString& current, const char* label) {
      if (current == last) return;
      last = current;
      seen.push_back({now, QLatin1String(label) + current});
    };
    note(panel1, Ui().stsbrMain->PanelText(1), "panel 1: ");
    note(station, Ui().lblStation->Caption(), "lblStation: ");
    note(title, Ui().lblPlaying->Caption(), "lblPlaying: ");
    note(time, Ui().lblTime->Caption(), "lblTime: ");
    if (!playing && window_->Snapshot().state == engine::PlayerState::Playing) {
      playing = true;
      seen.push_back({now, QStringLiteral("connected: the player plays")});
    }
    if (!spectrum && HasYellow(Ui().pntbxSpectrum->Picture())) {
      spectrum = true;
      seen.push_back({now, QStringLiteral("first yellow pixel in the spectrum strip")});
    }
    if (!sound && disk_.SoundSince(sound_from)) {
      sound = true;
      seen.push_back({now, QStringLiteral("the device output holds sound")});
    }
    QTest::qWait(5);
  }
  qInfo(
      "What the user sees after double-clicking the loopback station "
      "(ms from the double-click):");
  for (const SeenState& s : seen) qInfo("  %5lld  %s", s.at_ms, qPrintable(s.what));
}

void PlaybackStationTest::userPlaysTwoStationsFailsOnAThirdAndCloses() {
  QCOMPARE(qEnvironmentVariable("SDL_AUDIODRIVER"), QStringLiteral("disk"));
  test::StationConfig first_config;
  first_config.titles = {"Tone - First", "Tone - It's; second", "Tone - Caf\xC3\xA9 (UTF-8)",
                         "Tone - Caf\xE9 (Latin-1)"};
  first_config.title_period_seconds = 1.5;
  test::TestStation first(first_config);
  const QString first_url = QString::fromStdString(first.url());

  PresetFolder folder;
  window_ = OpenWindow(folder.ini);
  QVERIFY(Activate(window_.get()));

  // Type, Add, double-click.
  TypeAndAdd(*window_, first_url);
  QCOMPARE(Rows(*List()), QStringList{first_url + QStringLiteral("|0 kbps")});
  OpenAndWatchTheFirstSeconds(0);
  if (QTest::currentTestFailed()) return;

  // Name, genre, every title in turn, the raw entries, the activity text.
  QTRY_COMPARE(Ui().lblStation->Caption(), QStringLiteral("Sonavire Test Station"));
  QCOMPARE(Ui().lblGenre->Caption(), QStringLiteral("Test Tones"));
  QCOMPARE(Ui().stsbrMain->PanelText(1), QStringLiteral("You are enjoying music!"));
  const std::set<QString> titles = {QStringLiteral("Tone - First"), QStringLiteral("Tone - It's; second"),
                                    QString::fromUtf8("Tone - Caf\xC3\xA9 (UTF-8)"),
                                    QString::fromUtf8("Tone - Caf\xC3\xA9 (Latin-1)")};
  std::set<QString> titles_seen;
  QStringList memo_at_latin1;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        const QString title = Ui().lblPlaying->Caption();
        titles_seen.insert(title);
        if (title.endsWith(QLatin1String("(Latin-1)"))) memo_at_latin1 = MemoLines(Ui());
        return std::includes(titles_seen.begin(), titles_seen.end(), titles.begin(), titles.end());
      }(),
      15000);
  for (const QString& title : titles_seen) QVERIFY2(titles.count(title), qPrintable(title));
  QCOMPARE(memo_at_latin1,
           (QStringList{"Content-Type = audio/mpeg", "icy-name = Sonavire Test Station",
                        "icy-genre = Test Tones", "icy-br = 128", "icy-metaint = 8192", "icy-pub = 1",
                        QString::fromUtf8("StreamTitle = Tone - Caf\xC3\xA9 (Latin-1)")}));
  QCOMPARE(Ui().lblPlaying->textFormat(), Qt::PlainText);

  // The time is the audio played: it keeps up with the clock.
  const int time_before = ElapsedSeconds(Ui().lblTime->Caption());
  QVERIFY2(time_before > 0, qPrintable(Ui().lblTime->Caption()));
  QElapsedTimer wall;
  wall.start();
  QTest::qWait(3000);  // the shown time against the clock: seconds have to go by
  const double wall_seconds = wall.elapsed() / 1000.0;
  const int time_advance = ElapsedSeconds(Ui().lblTime->Caption()) - time_before;
  QVERIFY2(time_advance >= wall_seconds * 0.5 - 1 && time_advance <= wall_seconds * 1.5 + 1,
           qPrintable(QStringLiteral("%1 s shown over %2 s").arg(time_advance).arg(wall_seconds)));

  // Processor load in the locale's number format.
  const QString decimal = QRegularExpression::escape(QLocale().decimalPoint());
  const QString group = QRegularExpression::escape(QLocale().groupSeparator());
  const QRegularExpression cpu(QStringLiteral("^CPU Usage: \\d[\\d%1]*%2\\d$").arg(group, decimal));
  QVERIFY2(cpu.match(Ui().lblCPUUsage->Caption()).hasMatch(), qPrintable(Ui().lblCPUUsage->Caption()));

  // The row learned the name and bit rate.
  QCOMPARE(Rows(*List()), QStringList{QStringLiteral("Sonavire Test Station|128 kbps")});

  // The spectrum: yellow bars on black, the tallest where 440 Hz falls (column x shows
  // band x-1 of 43 Hz bands), nothing far above it.
  const QImage strip = Ui().pntbxSpectrum->Picture();
  QVERIFY(HasYellow(strip));
  QVERIFY(OnlyBarsOnBlack(strip));
  const int tone_column = static_cast<int>(std::lround(440.0 / (44100.0 / 1024))) + 1;
  int tallest = 0;
  for (int x = 0; x < strip.width(); ++x) tallest = std::max(tallest, BarHeight(strip, x));
  QCOMPARE(BarHeight(strip, tone_column), tallest);
  QCOMPARE(BarHeight(strip, 400), 0);

  // The device got the station's tone.
  QVERIFY2(std::abs(disk_.RecentTone() - 440.0) < 5.0, qPrintable(QString::number(disk_.RecentTone())));

  // A second station takes over: the first stream is released before the second connects.
  test::StationConfig second_config;
  second_config.name = "Zweite Stati\xF6n";  // Latin-1
  second_config.genre = "Kl\xC3\xA4nge";     // UTF-8
  second_config.titles = {"<i>Second</i> & Co"};
  second_config.tone_hz = 660.0;
  second_config.bitrate_kbps = 64;
  second_config.metaint = 16000;
  test::TestStation second(second_config);
  const QString second_url = QString::fromStdString(second.url());
  TypeAndAdd(*window_, second_url);
  std::optional<engine::PlayerState> state_at_opening;
  {
    PanelPaintWatcher paints(Ui().stsbrMain);
    paints.on_paint = [&](const QString& panel1) {
      if (!panel1.startsWith(QLatin1String("Opening")) || state_at_opening) return;
      state_at_opening = window_->Snapshot().state;
    };
    DoubleClickRow(*List(), RowOf(*List(), second_url));
    QTRY_VERIFY(state_at_opening.has_value());
  }
  // By the time "Opening" shows, the first stream no longer plays, and its connection
  // is closed soon after.
  QCOMPARE(state_at_opening, std::optional<engine::PlayerState>(engine::PlayerState::Connecting));
  QTRY_COMPARE(first.open_connections(), 0);
  QTRY_COMPARE(Ui().lblStation->Caption(), QString::fromUtf8("Zweite Stati\xC3\xB6n"));
  QCOMPARE(Ui().lblGenre->Caption(), QString::fromUtf8("Kl\xC3\xA4nge"));
  QTRY_COMPARE(Ui().lblPlaying->Caption(), QStringLiteral("<i>Second</i> & Co"));
  QCOMPARE(Ui().lblPlaying->text(), QStringLiteral("<i>Second</i> & Co"));
  QTRY_COMPARE(Rows(*List()), (QStringList{QStringLiteral("Sonavire Test Station|128 kbps"),
                                           QString::fromUtf8("Zweite Stati\xC3\xB6n|64 kbps")}));
  QTRY_VERIFY_WITH_TIMEOUT(std::abs(disk_.RecentTone() - 660.0) < 5.0, 10000);

  // An unreachable station: one exact "Error" box, then the window is idle and keeps the
  // last time it showed.
  const QString refused_url = RefusedLocalUrl();
  TypeAndAdd(*window_, refused_url);
  QTRY_VERIFY(ElapsedSeconds(Ui().lblTime->Caption()) >= 2);
  const QString time_shown = Ui().lblTime->Caption();
  DoubleClickRow(*List(), RowOf(*List(), refused_url));
  QTRY_COMPARE(boxes_.Boxes().size(), size_t{1});
  QCOMPARE(boxes_.Boxes()[0].caption, QStringLiteral("Error"));
  QVERIFY2(boxes_.Boxes()[0].text.startsWith(
               QStringLiteral("Unable to play this station:\n31: no internet connection could be opened\n")),
           qPrintable(boxes_.Boxes()[0].text));
  QCOMPARE(boxes_.Boxes()[0].icon, QMessageBox::Critical);
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Failed);
  QTRY_COMPARE(second.open_connections(), 0);
  QTRY_COMPARE(Ui().stsbrMain->PanelText(1),
               QStringLiteral("I'm just sitting here, doing nothing, being idle..."));
  QCOMPARE(Ui().lblPlaying->Caption(), QStringLiteral("[No station is active]"));
  QCOMPARE(Ui().lblStation->Caption(), QString());
  QCOMPARE(Ui().lblGenre->Caption(), QString());
  QCOMPARE(Ui().mRawData->toPlainText(), QString());
  QTest::qWait(600);  // the time shown stays: only a status pass's time going by can show it
  QCOMPARE(Ui().lblTime->Caption(), time_shown);
  QTRY_VERIFY(!HasYellow(Ui().pntbxSpectrum->Picture()));

  // Closing writes what the stations announced.
  QVERIFY(window_->close());
  QCOMPARE(PresetsInFile(folder.ini),
           (QStringList{
               QString::fromLatin1(first.url() + "|Sonavire Test Station|Test Tones|128|8192"),
               QString::fromLatin1(second.url() + "|Zweite Stati\xF6n|Kl\xC3\xA4nge|64|16000"),
               // Nothing learned; a preset without a name is stored under its URL.
               refused_url + QLatin1Char('|') + refused_url + QStringLiteral("||0|0"),
           }));
  QCOMPARE(boxes_.Boxes().size(), size_t{1});
}

QTEST_MAIN(PlaybackStationTest)
#include "playback_station_test.moc"
