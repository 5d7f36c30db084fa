// MPRIS2 through the real window, as the desktop and the user's tools see it: a window on
// three loopback stations with its DesktopLink, on a private session bus, driven and
// read with playerctl and busctl. What plays and its titles, the volume (measured on what
// SDL's disk driver wrote), stop and play, next and previous, one PropertiesChanged per
// change (watched from a connection of its own), the interfaces, a name another process
// holds, and a window with no session bus at all (a run of this program of its own).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/desktop_link.h"
#include "app/label.h"
#include "app/volume_control.h"
#include "bus_support.h"
#include "desktop/mpris_service.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;
using namespace sonavire::desktop::testing;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(float));

// The stations' tones, in the order of the preset file.
constexpr double kTones[] = {440, 660, 880};

// Set in the environment of the run without a session bus.
constexpr const char* kWithoutBusVariable = "SONAVIRE_MPRIS_TEST_WITHOUT_BUS";

// What SDL's disk driver has written: interleaved stereo floats at 44100 Hz.
class DiskOutput {
 public:
  DiskOutput() : path_(qEnvironmentVariable("SDL_DISKAUDIOFILE")) {}

  bool Used() const { return !path_.isEmpty(); }
  qint64 Size() const { return QFileInfo(path_).size() / kFrameBytes * kFrameBytes; }

  // Samples from byte offset from to the end.
  std::vector<float> Since(qint64 from) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 whole = file.size() / kFrameBytes * kFrameBytes;
    if (whole <= from) return {};
    file.seek(from);
    const QByteArray bytes = file.read(whole - from);
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
  }
  std::vector<float> Tail(double seconds) const {
    return Since(std::max<qint64>(0, Size() - static_cast<qint64>(seconds * kRate) * kFrameBytes));
  }

 private:
  QString path_;
};

double Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += double{s} * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double Peak(const std::vector<float>& samples) {
  double peak = 0;
  for (float s : samples) peak = std::max(peak, double{std::fabs(s)});
  return peak;
}

// The window's player, with a status pass's worth of time, until frames more are played.
bool PlayFrames(const TfrmMain& window, uint64_t frames) {
  const uint64_t until = window.Snapshot().frames_played + frames;
  return QTest::qWaitFor([&] { return window.Snapshot().frames_played >= until; }, 20000);
}

QString Busctl(const QStringList& arguments) {
  return RunTool(QStringLiteral("busctl"), QStringList{QStringLiteral("--user")} + arguments).out.trimmed();
}

// busctl's arguments that read the player's Metadata (playerctl shows none for a
// stopped player), and what they give while nothing plays.
QStringList MetadataCommand() {
  return {QStringLiteral("get-property"), QString::fromLatin1(desktop::kMprisServiceName),
          QString::fromLatin1(desktop::kMprisObjectPath), QStringLiteral("org.mpris.MediaPlayer2.Player"),
          QStringLiteral("Metadata")};
}
const QString kNoTrackMetadata =
    QStringLiteral("a{sv} 1 \"mpris:trackid\" o \"/org/mpris/MediaPlayer2/TrackList/NoTrack\"");

// Records every PropertiesChanged from the MPRIS object, as a client of its own sees them.
class PropertiesWatcher : public QObject {
  Q_OBJECT
 public:
  PropertiesWatcher()
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"))) {
    connected_ = bus_.connect(QString(), QString::fromLatin1(desktop::kMprisObjectPath),
                              QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("PropertiesChanged"), this, SLOT(Received(QDBusMessage)));
  }
  ~PropertiesWatcher() override {
    bus_.disconnect(QString(), QString::fromLatin1(desktop::kMprisObjectPath),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(Received(QDBusMessage)));
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
  }

  bool Connected() const { return connected_ && bus_.isConnected(); }
  const QList<QDBusMessage>& Signals() const { return signals_; }
  void Clear() { signals_.clear(); }

 public slots:
  void Received(const QDBusMessage& message) { signals_ << message; }

 private:
  QDBusConnection bus_;
  bool connected_ = false;
  QList<QDBusMessage> signals_;
};

// The changed properties of a PropertiesChanged, after checking its interface and that it
// invalidates nothing.
QVariantMap ChangedIn(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() != 3) return {{QStringLiteral("(arguments)"), arguments.size()}};
  if (arguments[0].toString() != QLatin1String("org.mpris.MediaPlayer2.Player"))
    return {{QStringLiteral("(interface)"), arguments[0]}};
  if (!arguments[2].toStringList().isEmpty()) return {{QStringLiteral("(invalidated)"), arguments[2]}};
  return qdbus_cast<QVariantMap>(arguments[1]);
}

// What each signal changed, for a failure's message: "Metadata | PlaybackStatus,Volume".
QString ChangesIn(const QList<QDBusMessage>& messages) {
  QStringList changes;
  for (const QDBusMessage& message : messages) changes << ChangedIn(message).keys().join(QLatin1Char(','));
  return changes.join(QStringLiteral(" | "));
}

// The title a signal's metadata gives, as lblPlaying shows it ("Artist - Title", or the
// title alone); empty when the signal carries no metadata.
QString CaptionIn(const QDBusMessage& message) {
  const QVariantMap changed = ChangedIn(message);
  if (!changed.contains(QStringLiteral("Metadata"))) return {};
  const QVariantMap metadata = qdbus_cast<QVariantMap>(changed.value(QStringLiteral("Metadata")));
  const QString artist =
      qdbus_cast<QStringList>(metadata.value(QStringLiteral("xesam:artist"))).join(QString());
  const QString title = metadata.value(QStringLiteral("xesam:title")).toString();
  return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

// The title the latest signal with metadata gives; empty when none had any.
QString LatestCaptionIn(const QList<QDBusMessage>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (ChangedIn(*it).contains(QStringLiteral("Metadata"))) return CaptionIn(*it);
  return {};
}

struct MprisTitle {
  QString caption;  // as lblPlaying shows it
  QString title;    // what playerctl says
  QString artist;
};

}  // namespace

class MprisStationTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void toolsSeeThePlayerItsTitlesAndItsStation();
  void volumeFromTheToolsIsHeardAndTheWindowsChangesShowInThem();
  void stopSilencesThePlayerAndPlayResumesIt();
  void nextAndPreviousGoRoundTheList();
  void onePropertiesChangedPerChangeAndNoneWithoutOne();
  void openUriPlaysAWebLinkAndIgnoresOthers();
  void quitClosesTheWindow();
  void aNameHeldElsewhereLeavesTheInstanceName();
  void withoutASessionBusTheWindowPlaysAndSaysNothing();

 private:
  StationListView& List() const { return *window_->Ui().lstvwStations; }
  QString ShownStation() const { return window_->Ui().lblStation->Caption(); }
  // Plays row as the user would, and waits until the tools say Playing.
  bool PlayRow(int row);

  std::vector<std::unique_ptr<test::TestStation>> stations_;
  QStringList names_;               // of stations_, as the list shows them
  std::vector<MprisTitle> titles_;  // of stations_[0]
  DiskOutput disk_;
  std::unique_ptr<BoxWatcher> boxes_;
  std::unique_ptr<PresetFolder> folder_;
  std::unique_ptr<TfrmMain> window_;
  std::unique_ptr<DesktopLink> link_;
};

void MprisStationTest::initTestCase() {
  QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
  QVERIFY2(disk_.Used(), "sound goes to SDL's disk driver (see CMakeLists.txt)");
  titles_ = {
      {QStringLiteral("Morning News"), QStringLiteral("Morning News"), QString()},
      {QStringLiteral("Tone - It's; second"), QStringLiteral("It's; second"), QStringLiteral("Tone")},
      {QStringLiteral("Caf\u00E9 Tacuba - Ojal\u00E1 - en vivo"), QStringLiteral("Ojal\u00E1 - en vivo"),
       QStringLiteral("Caf\u00E9 Tacuba")},
  };
  for (int i = 0; i < 3; ++i) {
    test::StationConfig config;
    config.tone_hz = kTones[i];
    config.name = "Station " + std::string(1, static_cast<char>('A' + i));
    if (i == 0) {
      config.titles.clear();
      for (const MprisTitle& title : titles_) config.titles.push_back(title.caption.toStdString());
    }
    stations_.push_back(std::make_unique<test::TestStation>(config));
    names_ << QString::fromStdString(config.name);
  }
}

void MprisStationTest::init() {
  boxes_ = std::make_unique<BoxWatcher>();
  folder_ = std::make_unique<PresetFolder>();
  QByteArray presets = "[General]\nCount=3\n";
  for (int i = 0; i < 3; ++i)
    presets += "[Preset " + QByteArray::number(i) +
               "]\nURL=" + QByteArray::fromStdString(stations_[i]->url()) + "\nName=" + names_[i].toUtf8() +
               "\n";
  folder_->Write(presets);
  window_ = OpenWindow(folder_->ini);
  QCOMPARE(Rows(List()).size(), 3);
  link_ = std::make_unique<DesktopLink>(*window_, nullptr);
  QVERIFY(link_->Mpris().IsRegistered());
}

void MprisStationTest::cleanup() {
  link_.reset();
  // Gone from the bus with the service.
  QTRY_VERIFY(!NameOwned(QString::fromLatin1(desktop::kMprisServiceName)));
  if (window_) {
    window_->close();
    window_.reset();
  }
  QVERIFY(boxes_->Boxes().empty());
  boxes_.reset();
  folder_.reset();
}

bool MprisStationTest::PlayRow(int row) {
  DoubleClickRow(List(), row);
  return QTest::qWaitFor(
      [&] {
        return ShownStation() == List().topLevelItem(row)->text(0) &&
               Playerctl({QStringLiteral("status")}) == "Playing";
      },
      10000);
}

void MprisStationTest::toolsSeeThePlayerItsTitlesAndItsStation() {
  QVERIFY(RunTool(QStringLiteral("playerctl"), {QStringLiteral("-l")}).out.split('\n').contains("sonavire"));
  QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
  QCOMPARE(Busctl(MetadataCommand()), kNoTrackMetadata);

  QVERIFY(PlayRow(0));
  QCOMPARE(ShownStation(), names_[0]);
  QCOMPARE(Playerctl({QStringLiteral("metadata"), QStringLiteral("album")}), names_[0]);
  QCOMPARE(Playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:url")}),
           QString::fromStdString(stations_[0]->url()));

  // Each title as the window shows it, while the station goes through them.
  QStringList seen, track_ids;
  const QDeadlineTimer deadline(20000);
  while (seen.size() < static_cast<int>(titles_.size()) && !deadline.hasExpired()) {
    const QString caption = window_->Ui().lblPlaying->Caption();
    const auto known = std::find_if(titles_.begin(), titles_.end(),
                                    [&](const MprisTitle& t) { return t.caption == caption; });
    if (known == titles_.end() || seen.contains(caption)) {
      QTest::qWait(50);
      continue;
    }
    const QString title = Playerctl({QStringLiteral("metadata"), QStringLiteral("title")});
    const QString artist = Playerctl({QStringLiteral("metadata"), QStringLiteral("artist")});
    const QString album = Playerctl({QStringLiteral("metadata"), QStringLiteral("album")});
    // (playerctl quotes object paths)
    const QString track_id =
        Playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")}).remove('\'');
    if (window_->Ui().lblPlaying->Caption() != caption) continue;  // changed meanwhile: again
    seen << caption;
    QCOMPARE(title, known->title);
    QCOMPARE(artist, known->artist);
    QCOMPARE(artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title, caption);
    QCOMPARE(album, names_[0]);
    track_ids << track_id;
    if (caption == titles_[1].caption) {
      // For the notes: what the user's tool prints for a playing station.
      qInfo().noquote() << "playerctl metadata:\n" + Playerctl({QStringLiteral("metadata")});
    }
  }
  QCOMPARE(seen.size(), static_cast<int>(titles_.size()));
  // A new track for each title, each a path of ours.
  track_ids.removeDuplicates();
  QCOMPARE(track_ids.size(), static_cast<int>(titles_.size()));
  for (const QString& id : track_ids)
    QVERIFY2(id.startsWith("/io/github/sonavire/Sonavire/track/"), qPrintable(id));

  // The root interface, as busctl shows it.
  const QString introspection =
      Busctl({QStringLiteral("introspect"), QString::fromLatin1(desktop::kMprisServiceName),
              QString::fromLatin1(desktop::kMprisObjectPath)});
  for (const char* line :
       {"^org\\.mpris\\.MediaPlayer2\\s+interface", "^org\\.mpris\\.MediaPlayer2\\.Player\\s+interface",
        "^\\.Raise\\s+method\\s+-\\s+-", "^\\.Quit\\s+method", "^\\.Identity\\s+property\\s+s\\s",
        "^\\.SupportedUriSchemes\\s+property\\s+as\\s", "^\\.Metadata\\s+property\\s+a\\{sv\\}\\s",
        "^\\.Volume\\s+property\\s+d\\s.*writable", "^\\.Position\\s+property\\s+x\\s",
        "^\\.PlayPause\\s+method", "^\\.SetPosition\\s+method\\s+ox\\s", "^\\.OpenUri\\s+method\\s+s\\s",
        "^\\.Seeked\\s+signal\\s+x\\s"})
    QVERIFY2(introspection.contains(
                 QRegularExpression(QString::fromLatin1(line), QRegularExpression::MultilineOption)),
             qPrintable(QStringLiteral("%1 not in:\n%2").arg(line, introspection)));
  const QStringList get{QStringLiteral("get-property"), QString::fromLatin1(desktop::kMprisServiceName),
                        QString::fromLatin1(desktop::kMprisObjectPath),
                        QStringLiteral("org.mpris.MediaPlayer2")};
  QCOMPARE(Busctl(get + QStringList{QStringLiteral("Identity")}), QStringLiteral("s \"Sonavire\""));
  QCOMPARE(Busctl(get + QStringList{QStringLiteral("DesktopEntry")}), QStringLiteral("s \"sonavire\""));
  QCOMPARE(Busctl(get + QStringList{QStringLiteral("SupportedUriSchemes")}),
           QStringLiteral("as 2 \"http\" \"https\""));
  QCOMPARE(Busctl(get + QStringList{QStringLiteral("CanQuit"), QStringLiteral("CanRaise"),
                                    QStringLiteral("HasTrackList")}),
           QStringLiteral("b true\nb true\nb false"));
}

void MprisStationTest::volumeFromTheToolsIsHeardAndTheWindowsChangesShowInThem() {
  QVERIFY(PlayRow(0));
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 1.0);
  QVERIFY(PlayFrames(*window_, kRate));
  const double full = Rms(disk_.Tail(0.5));
  QVERIFY2(full > 0.1, qPrintable(QString::number(full)));

  // The tool's 0.3 is the control's 30, and the engine's gain is its cube.
  QCOMPARE(RunTool(QStringLiteral("playerctl"),
                   {QStringLiteral("--player=sonavire"), QStringLiteral("volume"), QStringLiteral("0.3")})
               .exit_code,
           0);
  QTRY_COMPARE(window_->Presets()->Settings.Volume, 30);
  QVERIFY(window_->Ui().lblVolume->isVisible());
  QCOMPARE(window_->Ui().lblVolume->Caption(), QStringLiteral("Volume 30 %"));
  QCOMPARE(window_->Snapshot().volume, 0.3);
  QVERIFY(PlayFrames(*window_, kRate));
  const double lowered = Rms(disk_.Tail(0.5));
  QVERIFY2(std::fabs(lowered / full - 0.027) < 0.027 * 0.05, qPrintable(QString::number(lowered / full)));
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.3);

  // Set by any client: out of range is clamped to the control's range, not a number ignored.
  const auto set_volume = [](const char* value) {
    return RunTool(QStringLiteral("busctl"),
                   {QStringLiteral("--user"), QStringLiteral("--"), QStringLiteral("set-property"),
                    QString::fromLatin1(desktop::kMprisServiceName),
                    QString::fromLatin1(desktop::kMprisObjectPath),
                    QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"),
                    QStringLiteral("d"), QLatin1String(value)})
        .exit_code;
  };
  QCOMPARE(set_volume("1.7"), 0);
  QTRY_COMPARE(window_->Presets()->Settings.Volume, 100);
  QCOMPARE(set_volume("-0.5"), 0);
  QTRY_COMPARE(window_->Presets()->Settings.Volume, 0);
  QCOMPARE(set_volume("0.125"), 0);
  QTRY_COMPARE(window_->Presets()->Settings.Volume, 13);
  QCOMPARE(set_volume("nan"), 0);
  QTest::qWait(200);  // the level stays: only time going by can show that nothing changed it
  QCOMPARE(window_->Presets()->Settings.Volume, 13);

  // The window's changes show in the tool: a call, and the key.
  window_->SetVolumeLevel(55);
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.55);
  QVERIFY(Activate(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_Down, Qt::ControlModifier);
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.5);
  // Muted, it reads 0; unmuted, the level the control kept meanwhile.
  QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
  QVERIFY(window_->Snapshot().muted);
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.0);
  QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
  QVERIFY(!window_->Snapshot().muted);
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.5);
  // While muted, a client's 0 (what it reads) leaves it muted at its level; any other
  // level unmutes at that level. (Setting acts before the call is answered.)
  QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
  QCOMPARE(set_volume("0"), 0);
  QVERIFY(window_->Snapshot().muted);
  QCOMPARE(window_->Presets()->Settings.Volume, 50);
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.0);
  QCOMPARE(window_->Ui().lblVolume->Caption(), QStringLiteral("Muted"));
  QCOMPARE(set_volume("0.2"), 0);
  QTRY_COMPARE(window_->Presets()->Settings.Volume, 20);
  QVERIFY(!window_->Snapshot().muted);
  QCOMPARE(window_->Snapshot().volume, 0.2);
  QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.2);
}

void MprisStationTest::stopSilencesThePlayerAndPlayResumesIt() {
  QVERIFY(PlayRow(1));
  QVERIFY(PlayFrames(*window_, kRate / 2));
  QVERIFY(Rms(disk_.Tail(0.3)) > 0.1);
  const int connections = stations_[1]->connections();

  QCOMPARE(RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("stop")})
               .exit_code,
           0);
  QTRY_COMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Idle);
  QCOMPARE(Busctl(MetadataCommand()), kNoTrackMetadata);
  // Whatever the device still gets after the stop has gone through is silence: what was
  // queued drains for a moment, then 700 ms of what the device is given, which can only be
  // gathered by letting it play.
  QTest::qWait(300);
  const qint64 from = disk_.Size();
  QTest::qWait(700);
  QVERIFY2(Peak(disk_.Since(from)) < 1e-4, qPrintable(QString::number(Peak(disk_.Since(from)))));
  // Pause leaves a stopped station stopped (playerctl will not ask, as CanPause is false).
  QCOMPARE(RunTool(QStringLiteral("busctl"),
                   {QStringLiteral("--user"), QStringLiteral("call"),
                    QString::fromLatin1(desktop::kMprisServiceName),
                    QString::fromLatin1(desktop::kMprisObjectPath),
                    QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause")})
               .exit_code,
           0);
  QTest::qWait(300);  // it stays stopped: only time going by can show it
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Idle);

  // Play: the same station again, on a new connection, heard.
  QCOMPARE(RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("play")})
               .exit_code,
           0);
  QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), 10000);
  QCOMPARE(ShownStation(), names_[1]);
  QCOMPARE(stations_[1]->connections(), connections + 1);
  QVERIFY(PlayFrames(*window_, kRate));
  const std::vector<float> resumed = disk_.Tail(0.5);
  QVERIFY(Rms(resumed) > 0.1);
  QVERIFY(std::fabs(test::DominantFrequency(resumed.data(), resumed.size() / kChannels, kChannels, kRate) -
                    660) < 5);

  // Live radio has no pause: Pause stops, and play-pause toggles.
  QCOMPARE(
      RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("pause")})
          .exit_code,
      0);
  QTRY_COMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
  RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("play-pause")});
  QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), 10000);
  RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("play-pause")});
  QTRY_COMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
}

void MprisStationTest::nextAndPreviousGoRoundTheList() {
  QStringList order;
  for (int row = 0; row < List().topLevelItemCount(); ++row) order << List().topLevelItem(row)->text(0);
  QCOMPARE(order.size(), 3);
  QVERIFY(PlayRow(0));
  const auto step = [this](const char* command, const QString& expected) {
    const int exit_code =
        RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QLatin1String(command)})
            .exit_code;
    if (exit_code != 0) return false;
    if (QTest::qWaitFor(
            [&] {
              return ShownStation() == expected &&
                     Playerctl({QStringLiteral("metadata"), QStringLiteral("album")}) == expected &&
                     Playerctl({QStringLiteral("status")}) == "Playing";
            },
            10000))
      return true;
    qWarning() << command << "showed" << ShownStation() << "instead of" << expected;
    return false;
  };
  QVERIFY(step("next", order[1]));
  QVERIFY(step("next", order[2]));
  QVERIFY(step("next", order[0]));      // round the end
  QVERIFY(step("previous", order[2]));  // round the start
  QVERIFY(step("previous", order[1]));
  // The tone is the station's.
  QVERIFY(PlayFrames(*window_, kRate));
  const std::vector<float> tail = disk_.Tail(0.5);
  const int index = static_cast<int>(names_.indexOf(order[1]));
  QVERIFY(std::fabs(test::DominantFrequency(tail.data(), tail.size() / kChannels, kChannels, kRate) -
                    kTones[index]) < 5);
}

void MprisStationTest::onePropertiesChangedPerChangeAndNoneWithoutOne() {
  PropertiesWatcher watcher;
  QVERIFY(watcher.Connected());
  QVERIFY(PlayRow(0));

  // A title change: one signal, with the new metadata only.
  const auto known_title = [this] {
    const QString caption = window_->Ui().lblPlaying->Caption();
    return std::any_of(titles_.begin(), titles_.end(),
                       [&](const MprisTitle& t) { return t.caption == caption; });
  };
  QTRY_VERIFY_WITH_TIMEOUT(known_title(), 8000);
  // The signal for the title shown has come: on a busy machine the bus may bring it a
  // while after the window shows the title.
  QTRY_COMPARE(LatestCaptionIn(watcher.Signals()), window_->Ui().lblPlaying->Caption());
  watcher.Clear();
  QString caption = window_->Ui().lblPlaying->Caption();
  QTRY_VERIFY_WITH_TIMEOUT(window_->Ui().lblPlaying->Caption() != caption, 8000);
  caption = window_->Ui().lblPlaying->Caption();
  QTRY_VERIFY2(!watcher.Signals().isEmpty(), "no signal for the title change");
  QTest::qWait(300);  // and no second one: only time going by can show it
  QCOMPARE(ChangesIn(watcher.Signals()), QStringLiteral("Metadata"));
  const QVariantMap title_change = ChangedIn(watcher.Signals()[0]);
  QCOMPARE(title_change.keys(), QStringList{QStringLiteral("Metadata")});
  QCOMPARE(CaptionIn(watcher.Signals()[0]), caption);
  const QVariantMap metadata = qdbus_cast<QVariantMap>(title_change.value(QStringLiteral("Metadata")));
  QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), names_[0]);

  // Status passes that change nothing here say nothing (the time shown goes on).
  watcher.Clear();
  const QString time = window_->Ui().lblTime->Caption();
  QTest::qWait(1200);  // two status passes and their signals' way on the bus, had they any
  QVERIFY(window_->Ui().lblTime->Caption() != time);
  QCOMPARE(window_->Ui().lblPlaying->Caption(), caption);  // (the title stays 3 s)
  QCOMPARE(watcher.Signals().size(), 0);

  // A volume change: one signal with the volume only; mute: one, with the volume 0;
  // unmute: one, with the level back.
  window_->SetVolumeLevel(40);
  QTRY_COMPARE(watcher.Signals().size(), 1);
  QTest::qWait(300);  // and no second one: only time going by can show it
  QCOMPARE(watcher.Signals().size(), 1);
  QCOMPARE(ChangedIn(watcher.Signals()[0]), (QVariantMap{{QStringLiteral("Volume"), 0.4}}));
  watcher.Clear();
  // (A new title may come meanwhile: its signal is the metadata's alone.)
  const auto volume_signals = [&watcher] {
    QList<QVariantMap> found;
    for (const QDBusMessage& message : watcher.Signals())
      if (ChangedIn(message).contains(QStringLiteral("Volume"))) found << ChangedIn(message);
    return found;
  };
  QVERIFY(Activate(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
  QVERIFY(window_->Snapshot().muted);
  QTRY_COMPARE(volume_signals().size(), 1);
  QTest::qWait(300);  // and no second one: only time going by can show it
  QCOMPARE(volume_signals(), (QList<QVariantMap>{{{QStringLiteral("Volume"), 0.0}}}));
  watcher.Clear();
  QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
  QTRY_COMPARE(volume_signals().size(), 1);
  QCOMPARE(volume_signals(), (QList<QVariantMap>{{{QStringLiteral("Volume"), 0.4}}}));
  watcher.Clear();

  // Stopping: status, metadata and CanPause in one signal.
  window_->mntmStopClick();
  QTRY_COMPARE(watcher.Signals().size(), 1);
  QTest::qWait(
      600);  // no second one, past the status pass that follows a stop: only time going by can show it
  QCOMPARE(watcher.Signals().size(), 1);
  const QVariantMap stopped = ChangedIn(watcher.Signals()[0]);
  QCOMPARE(stopped.keys(), (QStringList{"CanPause", "Metadata", "PlaybackStatus"}));
  QCOMPARE(stopped.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  QCOMPARE(stopped.value(QStringLiteral("CanPause")).toBool(), false);
}

void MprisStationTest::openUriPlaysAWebLinkAndIgnoresOthers() {
  // Not a web link: nothing happens, and nothing is said.
  RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("open"),
                                        QStringLiteral("file:///etc/passwd")});
  QTest::qWait(300);  // nothing happens: only time going by can show it
  QCOMPARE(window_->Snapshot().state, engine::PlayerState::Idle);
  QCOMPARE(Rows(List()).size(), 3);
  // A station's URL plays that station.
  RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=sonavire"), QStringLiteral("open"),
                                        QString::fromStdString(stations_[2]->url())});
  QTRY_COMPARE_WITH_TIMEOUT(ShownStation(), names_[2], 10000);
  QTRY_COMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
  QCOMPARE(Rows(List()).size(), 3);
}

void MprisStationTest::quitClosesTheWindow() {
  QVERIFY(window_->isVisible());
  const ToolRun run =
      RunTool(QStringLiteral("busctl"), {QStringLiteral("--user"), QStringLiteral("call"),
                                         QString::fromLatin1(desktop::kMprisServiceName),
                                         QString::fromLatin1(desktop::kMprisObjectPath),
                                         QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")});
  QCOMPARE(run.exit_code, 0);
  QTRY_VERIFY(!window_->isVisible());
  // Closed as the user closes it: the presets were saved.
  QVERIFY(window_->Presets() == nullptr);
  QVERIFY(folder_->Read().contains("Station A"));
}

void MprisStationTest::aNameHeldElsewhereLeavesTheInstanceName() {
  link_.reset();
  QTRY_VERIFY(!NameOwned(QString::fromLatin1(desktop::kMprisServiceName)));
  // Another player with our name: on the bus it is another owner, as another process is.
  QDBusConnection rival = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("rival"));
  QVERIFY(rival.registerService(QString::fromLatin1(desktop::kMprisServiceName)));
  link_ = std::make_unique<DesktopLink>(*window_, nullptr);
  QVERIFY(link_->Mpris().IsRegistered());
  const QString instance = QStringLiteral("sonavire.instance%1").arg(QCoreApplication::applicationPid());
  QVERIFY(RunTool(QStringLiteral("playerctl"), {QStringLiteral("-l")}).out.split('\n').contains(instance));
  QCOMPARE(
      RunTool(QStringLiteral("playerctl"), {QStringLiteral("--player=") + instance, QStringLiteral("status")})
          .out.trimmed(),
      QStringLiteral("Stopped"));
  link_.reset();
  QTRY_VERIFY(!NameOwned(QStringLiteral("org.mpris.MediaPlayer2.") + instance));
  QVERIFY(NameOwned(QString::fromLatin1(desktop::kMprisServiceName)));  // the rival's, untouched
  rival.unregisterService(QString::fromLatin1(desktop::kMprisServiceName));
  QDBusConnection::disconnectFromBus(QStringLiteral("rival"));
}

void MprisStationTest::withoutASessionBusTheWindowPlaysAndSaysNothing() {
  // This program again, with a session bus address where nothing listens.
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kWithoutBusVariable), QStringLiteral("1"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
  environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
  environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
  // Qt's own word about a missing runtime folder is not what this looks for.
  QTemporaryDir runtime;
  QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  environment.remove(QStringLiteral("SDL_DISKAUDIOFILE"));
  environment.insert(QStringLiteral("SONAVIRE_TEST_STATION_URL"),
                     QString::fromStdString(stations_[1]->url()));
  run.setProcessEnvironment(environment);
  run.start(QCoreApplication::applicationFilePath(), QStringList{});
  QVERIFY(run.waitForStarted());
  QVERIFY(run.waitForFinished(60000));
  const QString out = QString::fromUtf8(run.readAllStandardOutput());
  const QString err = QString::fromUtf8(run.readAllStandardError());
  QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out + err));
  QVERIFY2(out.contains(QStringLiteral("PASS   : WithoutBusTest::playsAndRegistersNothing")),
           qPrintable(out));
  QVERIFY2(err.isEmpty(), qPrintable(err));
}

// The run without a session bus: the window plays a station, the services serve nothing,
// and Qt's message handler hears nothing from them.
class WithoutBusTest : public QObject {
  Q_OBJECT
 private slots:
  void playsAndRegistersNothing();
};

namespace {
QStringList* heard = nullptr;
void Hear(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtInfoMsg && type != QtDebugMsg) heard->append(message);
}
}  // namespace

void WithoutBusTest::playsAndRegistersNothing() {
  QStringList messages;
  heard = &messages;
  const QtMessageHandler before = qInstallMessageHandler(Hear);
  QVERIFY(!QDBusConnection::sessionBus().isConnected());
  BoxWatcher boxes;
  PresetFolder folder;
  folder.Write("[General]\nCount=1\n[Preset 0]\nURL=" + qgetenv("SONAVIRE_TEST_STATION_URL") +
               "\nName=Station B\n");
  {
    auto window = OpenWindow(folder.ini);
    DesktopLink link(*window, nullptr);
    QVERIFY(!link.Mpris().IsRegistered());
    window->PlayStation();
    QTRY_COMPARE_WITH_TIMEOUT(window->Ui().lblStation->Caption(), QStringLiteral("Station B"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Ui().lblPlaying->Caption().startsWith('['), 10000);
    window->SetVolumeLevel(20);
    QCOMPARE(window->NowPlaying().status, desktop::PlaybackStatus::Playing);
    QTest::qWait(600);  // status passes that would tell a bus run, and must say nothing: time has to go by
    window->mntmStopClick();
    QVERIFY(window->close());
  }
  qInstallMessageHandler(before);
  heard = nullptr;
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
  QVERIFY(boxes.Boxes().empty());
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  if (qEnvironmentVariableIsSet(kWithoutBusVariable)) {
    WithoutBusTest test;
    return QTest::qExec(&test, argc, argv);
  }
  MprisStationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "mpris_station_test.moc"
