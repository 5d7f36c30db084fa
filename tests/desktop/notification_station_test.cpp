// Title notifications through the real window: a loopback station whose title changes
// every 1.5 s plays while another window is the active one, and python3-dbusmock's
// notification server takes the notifications. One per title change, each replacing the
// one before; none while the window is the active one or with notifications turned off
// in the preset file; and nothing said without a server or without a session bus.

#include <QDBusConnection>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/desktop_link.h"
#include "bus_support.h"
#include "desktop/title_notifier.h"
#include "gui_support.h"
#include "test_station.h"

using namespace sonavire;
using namespace sonavire::app;
using namespace sonavire::app::testing;
using namespace sonavire::desktop::testing;

class NotificationStationTest : public QObject {
  Q_OBJECT
 private slots:
  void notifiesEachNewTitleReplacingTheLast();
  void noneWhileTheWindowIsActive();
  void noneWhenTurnedOffInThePresetFile();
  void playsQuietlyWithoutAServerOrABus();
};

namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");
// Markup characters in the name: the server reads markup in the body.
constexpr const char* kStationName = "Tones <Test> & Co";
const QString kEscapedName = QStringLiteral("Tones &lt;Test&gt; &amp; Co");

test::StationConfig Station() {
  test::StationConfig config;
  config.name = kStationName;
  config.titles = {"Tone - One", "Tone - Two <b>", "Tone - Three & more"};
  config.title_period_seconds = 0.75;
  return config;
}

// The preset file with the station in it under its own name (so the list learns nothing
// new), and more lines for [Sonavire] when given.
void WritePresets(const PresetFolder& folder, const test::TestStation& station, const QByteArray& more = {}) {
  folder.Write("[General]\nCount=1\n[Preset 0]\nURL=" + QByteArray::fromStdString(station.url()) +
               "\nName=" + QByteArray(kStationName) + "\n" + more);
}

std::vector<QVariantList> Notifies() { return MockCalls(kServer, kServerPath, QStringLiteral("Notify")); }

// The titles the window showed while playing, each change once, in order.
class TitleLog : public QObject {
 public:
  explicit TitleLog(TfrmMain& window) {
    connect(&window, &TfrmMain::nowPlayingChanged, this, [this, &window] {
      const QString title = window.NowPlaying().title;
      if (!title.isEmpty() && (titles_.isEmpty() || titles_.back() != title)) titles_ << title;
    });
  }
  const QStringList& Titles() const { return titles_; }

 private:
  QStringList titles_;
};

// The window on folder's presets, with the desktop services, and another top-level
// window made the active one.
struct Player {
  std::unique_ptr<TfrmMain> window;
  std::unique_ptr<DesktopLink> link;
  std::unique_ptr<TitleLog> log;
  QWidget other;

  explicit Player(const PresetFolder& folder, QDBusConnection session = QDBusConnection::sessionBus(),
                  QDBusConnection system = QDBusConnection::sessionBus()) {
    window = OpenWindow(folder.ini);
    link = std::make_unique<DesktopLink>(*window, nullptr, session, system);
    log = std::make_unique<TitleLog>(*window);
    other.setWindowTitle(QStringLiteral("Another program"));
    other.resize(200, 100);
    other.show();
    if (!Activate(&other)) qFatal("the other window did not become active");
  }
  ~Player() {
    link.reset();
    window->close();
  }
  void Play() { DoubleClickRow(*window->Ui().lstvwStations, 0); }
  // Waits until count titles have shown (at most 15 s).
  bool SawTitles(int count) {
    return QTest::qWaitFor([this, count] { return log->Titles().size() >= count; }, 15000);
  }
};

}  // namespace

void NotificationStationTest::notifiesEachNewTitleReplacingTheLast() {
  DbusMock server(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(server.Ready());
  test::TestStation station(Station());
  PresetFolder folder;
  WritePresets(folder, station);
  BoxWatcher boxes;
  Player player(folder);
  player.Play();
  QVERIFY(!player.window->isActiveWindow());
  // The three titles and the first again: every change, the cycle included.
  QVERIFY(player.SawTitles(4));
  player.window->mntmStopClick();
  const QStringList titles = player.log->Titles();
  QCOMPARE(titles.mid(0, 4),
           (QStringList{QStringLiteral("Tone - One"), QStringLiteral("Tone - Two <b>"),
                        QStringLiteral("Tone - Three & more"), QStringLiteral("Tone - One")}));
  QTRY_COMPARE_WITH_TIMEOUT(Notifies().size(), size_t(titles.size()), 5000);
  // And no more come: shown only by letting a bus round trip's time and more go by.
  QTest::qWait(300);
  const std::vector<QVariantList> calls = Notifies();
  QCOMPARE(calls.size(), size_t(titles.size()));

  for (size_t i = 0; i < calls.size(); ++i) {
    const QVariantList& call = calls[i];
    QCOMPARE(call.size(), 8);
    QCOMPARE(call[0].toString(), QStringLiteral("Sonavire"));
    // The mock hands out 1 first and gives a replaced id back as it was.
    QCOMPARE(call[1].toUInt(), i == 0 ? 0u : 1u);
    QCOMPARE(call[2].toString(), QStringLiteral("sonavire"));
    QCOMPARE(call[3].toString(), titles[int(i)]);  // the summary is plain text
    QCOMPARE(call[4].toString(), kEscapedName);
    QVERIFY(call[5].toStringList().isEmpty());
    const QVariantMap hints = qdbus_cast<QVariantMap>(call[6]);
    QCOMPARE(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("sonavire"));
    QCOMPARE(hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-sonavire.title"));
    QCOMPARE(hints.value(QStringLiteral("transient")).toBool(), true);
    QCOMPARE(call[7].toInt(), -1);
  }
  QCOMPARE(player.link->Notifier().LastId(), 1u);
  QVERIFY(boxes.Boxes().empty());
}

void NotificationStationTest::noneWhileTheWindowIsActive() {
  DbusMock server(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(server.Ready());
  test::TestStation station(Station());
  PresetFolder folder;
  WritePresets(folder, station);
  Player player(folder);
  QVERIFY(Activate(player.window.get()));
  player.Play();
  QVERIFY(player.SawTitles(2));
  QVERIFY(player.window->isActiveWindow());
  QTest::qWait(300);  // none comes: only time going by can show it
  QCOMPARE(Notifies().size(), size_t(0));

  // Another window comes to the front: the title shown meanwhile is not news, even when
  // the window tells of another change (the volume); the next one is.
  QVERIFY(Activate(&player.other));
  const QString seen = player.log->Titles().back();
  player.window->SetVolumeLevel(50);
  QCOMPARE(player.window->NowPlaying().title, seen);
  const int before = int(player.log->Titles().size());
  QVERIFY(player.SawTitles(before + 1));
  const QString next = player.log->Titles()[before];
  QTRY_COMPARE_WITH_TIMEOUT(Notifies().size(), size_t(1), 5000);
  QCOMPARE(Notifies()[0][3].toString(), next);
  QCOMPARE(Notifies()[0][1].toUInt(), 0u);
  player.window->mntmStopClick();
}

void NotificationStationTest::noneWhenTurnedOffInThePresetFile() {
  DbusMock server(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(server.Ready());
  test::TestStation station(Station());
  PresetFolder folder;
  WritePresets(folder, station, "[Sonavire]\nNotifications=0\n");
  Player player(folder);
  QVERIFY(!player.window->Presets()->Settings.Notifications);
  player.Play();
  QVERIFY(player.SawTitles(3));
  QVERIFY(!player.window->isActiveWindow());
  QTest::qWait(300);  // none comes: only time going by can show it
  QCOMPARE(Notifies().size(), size_t(0));
  QCOMPARE(player.link->Notifier().LastId(), 0u);
  player.window->mntmStopClick();
}

void NotificationStationTest::playsQuietlyWithoutAServerOrABus() {
  test::TestStation station(Station());
  PresetFolder folder;
  WritePresets(folder, station);
  // A bus that is not there, as for a program started outside a desktop session.
  const QDBusConnection none =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("absent"));
  QVERIFY(!none.isConnected());
  for (const bool with_bus : {true, false}) {
    auto window = OpenWindow(folder.ini);
    TitleLog log(*window);
    QWidget other;
    other.show();
    QVERIFY(Activate(&other));
    QString said;
    {
      SaidNothingWatch watch;
      auto link = std::make_unique<DesktopLink>(*window, nullptr,
                                                with_bus ? QDBusConnection::sessionBus() : none, none);
      DoubleClickRow(*window->Ui().lstvwStations, 0);
      QVERIFY2(QTest::qWaitFor([&log] { return log.Titles().size() >= 2; }, 15000),
               with_bus ? "with the bus" : "without a bus");
      QTest::qWait(300);  // none is sent: only time going by can show it
      QCOMPARE(window->NowPlaying().status, desktop::PlaybackStatus::Playing);
      QCOMPARE(link->Notifier().LastId(), 0u);
      window->mntmStopClick();
      link.reset();
      said = watch.Text();
    }
    QCOMPARE(said, QString());
    window->close();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("absent"));
}

QTEST_MAIN(NotificationStationTest)
#include "notification_station_test.moc"
