// The title notifier on its own, told what plays as the window tells it, with
// python3-dbusmock's notification server: which titles are news, the replaces_id chain
// while calls are still out and when the server is replaced, and the body as plain text
// or escaped for a server that reads markup in it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <vector>

#include "bus_support.h"
#include "desktop/title_notifier.h"

using namespace sonavire::desktop;
using namespace sonavire::desktop::testing;

class NotificationReplaceTest : public QObject {
  Q_OBJECT
 private slots:
  void titlesThatComeWhileACallIsOutWaitForItsId();
  void onlyNewTitlesAreNews();
  void bodyIsEscapedOnlyForAServerThatReadsMarkup_data();
  void bodyIsEscapedOnlyForAServerThatReadsMarkup();
  void aNewServerStartsANewChain();
};

namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");

NowPlaying Playing(uint64_t station_id, const QString& name, const QString& title) {
  NowPlaying now;
  now.status = PlaybackStatus::Playing;
  now.station_id = station_id;
  now.station_name = name;
  now.title = title;
  return now;
}

std::vector<QVariantList> Notifies() { return MockCalls(kServer, kServerPath, QStringLiteral("Notify")); }

// Summaries (titles) and bodies (station names) of the Notify calls, in order, as
// "summary|body".
QStringList Shown() {
  QStringList shown;
  for (const QVariantList& call : Notifies())
    shown << call[3].toString() + QLatin1Char('|') + call[4].toString();
  return shown;
}

std::vector<uint> ReplacedIds() {
  std::vector<uint> ids;
  for (const QVariantList& call : Notifies()) ids.push_back(call[1].toUInt());
  return ids;
}

}  // namespace

void NotificationReplaceTest::titlesThatComeWhileACallIsOutWaitForItsId() {
  DbusMock server(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(server.Ready());
  // A server that takes a second over each notification, and gives the first the id 5.
  QVERIFY(MockAddMethod(kServer, kServerPath, kServer, QStringLiteral("Notify"),
                        QStringLiteral("susssasa{sv}i"), QStringLiteral("u"),
                        QStringLiteral("time.sleep(1)\nret = args[1] if args[1] else 5")));
  TitleNotifier notifier(QDBusConnection::sessionBus());
  notifier.Publish(Playing(1, QStringLiteral("One FM"), QStringLiteral("A")), true);
  // The mock logs a call as it takes it and answers this question only after the second,
  // and this thread handles no answer meanwhile: A's answer is still to come.
  QTRY_COMPARE_WITH_TIMEOUT(Notifies().size(), size_t(1), 5000);
  QCOMPARE(notifier.LastId(), 0u);
  // B is outdated by C before it could go out; C waits for A's id.
  notifier.Publish(Playing(1, QStringLiteral("One FM"), QStringLiteral("B")), true);
  notifier.Publish(Playing(1, QStringLiteral("One FM"), QStringLiteral("C")), true);
  QTRY_COMPARE_WITH_TIMEOUT(Notifies().size(), size_t(2), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(notifier.LastId(), 5u, 5000);
  QCOMPARE(Shown(), (QStringList{QStringLiteral("A|One FM"), QStringLiteral("C|One FM")}));
  QCOMPARE(ReplacedIds(), (std::vector<uint>{0, 5}));
  // The first title of all, before the server was known, goes out as the latest too.
  TitleNotifier fresh(QDBusConnection::sessionBus());
  fresh.Publish(Playing(2, QStringLiteral("Two FM"), QStringLiteral("X")), true);
  fresh.Publish(Playing(2, QStringLiteral("Two FM"), QStringLiteral("Y")), true);
  QTRY_COMPARE_WITH_TIMEOUT(Notifies().size(), size_t(3), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(fresh.LastId(), 5u, 5000);
  QCOMPARE(Shown().back(), QStringLiteral("Y|Two FM"));
  QCOMPARE(ReplacedIds().back(), 0u);
}

void NotificationReplaceTest::onlyNewTitlesAreNews() {
  DbusMock server(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(server.Ready());
  TitleNotifier notifier(QDBusConnection::sessionBus());
  struct Step {
    NowPlaying now;
    bool show;
    const char* shown;  // what the server is shown then, or null for nothing
  };
  NowPlaying stopped;
  const std::vector<Step> steps = {
      {Playing(1, QStringLiteral("One FM"), QString()), true, nullptr},  // no title yet
      {Playing(1, QStringLiteral("One FM"), QStringLiteral("A")), true, "A|One FM"},
      {Playing(1, QStringLiteral("One FM"), QStringLiteral("A")), true, nullptr},
      {Playing(1, QStringLiteral("One FM"), QString()), true, nullptr},  // reconnecting
      {Playing(1, QStringLiteral("One FM"), QStringLiteral("A")), true, nullptr},
      {stopped, true, nullptr},
      {Playing(1, QStringLiteral("One FM"), QStringLiteral("A")), true, nullptr},  // again
      // Another station with the same text: its name is news.
      {Playing(2, QStringLiteral("Two FM"), QStringLiteral("A")), true, "A|Two FM"},
      {Playing(2, QStringLiteral("Two FM"), QStringLiteral("B")), false, nullptr},
      {Playing(2, QStringLiteral("Two FM"), QStringLiteral("B")), true, nullptr},  // seen
      {Playing(2, QStringLiteral("Two FM Learned"), QStringLiteral("B")), true, nullptr},
      {Playing(2, QStringLiteral("Two FM"), QStringLiteral("C")), true, "C|Two FM"},
  };
  QStringList expected;
  for (size_t i = 0; i < steps.size(); ++i) {
    notifier.Publish(steps[i].now, steps[i].show);
    if (steps[i].shown != nullptr) expected << QString::fromUtf8(steps[i].shown);
    // Each answer before the next step, so none is outdated while waiting.
    QTRY_COMPARE_WITH_TIMEOUT(Shown().size(), expected.size(), 5000);
    QTest::qWait(50);  // and no other: only time going by can show it
    QVERIFY2(Shown() == expected, qPrintable(QStringLiteral("step %1: %2").arg(i).arg(Shown().join(", "))));
  }
  QCOMPARE(ReplacedIds(), (std::vector<uint>{0, 1, 1}));
}

void NotificationReplaceTest::bodyIsEscapedOnlyForAServerThatReadsMarkup_data() {
  QTest::addColumn<QString>("capabilities");  // a Python list, or empty for the mock's own
  QTest::addColumn<QString>("body");
  QTest::newRow("markup") << QString() << QStringLiteral("Rock &amp; &lt;Roll&gt; FM");
  QTest::newRow("plain") << QStringLiteral("['body', 'actions']") << QStringLiteral("Rock & <Roll> FM");
}

void NotificationReplaceTest::bodyIsEscapedOnlyForAServerThatReadsMarkup() {
  QFETCH(QString, capabilities);
  QFETCH(QString, body);
  DbusMock server(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(server.Ready());
  if (!capabilities.isEmpty())
    QVERIFY(MockAddMethod(kServer, kServerPath, kServer, QStringLiteral("GetCapabilities"), QString(),
                          QStringLiteral("as"), QStringLiteral("ret = ") + capabilities));
  TitleNotifier notifier(QDBusConnection::sessionBus());
  // The summary is plain text for every server.
  const QString title = QStringLiteral("Artist <i>&</i> - Title");
  notifier.Publish(Playing(7, QStringLiteral("Rock & <Roll> FM"), title), true);
  QTRY_COMPARE_WITH_TIMEOUT(Shown(), (QStringList{title + QLatin1Char('|') + body}), 5000);
  // Asked once for the server, not once per title.
  notifier.Publish(Playing(7, QStringLiteral("Rock & <Roll> FM"), QStringLiteral("Next")), true);
  QTRY_COMPARE_WITH_TIMEOUT(Notifies().size(), size_t(2), 5000);
  QCOMPARE(Notifies()[1][4].toString(), body);
  QCOMPARE(MockCalls(kServer, kServerPath, QStringLiteral("GetCapabilities")).size(), size_t(1));
}

void NotificationReplaceTest::aNewServerStartsANewChain() {
  TitleNotifier notifier(QDBusConnection::sessionBus());
  {
    DbusMock first(QStringLiteral("notification_daemon"), kServer);
    QVERIFY(first.Ready());
    notifier.Publish(Playing(1, QStringLiteral("One FM"), QStringLiteral("A")), true);
    QTRY_COMPARE_WITH_TIMEOUT(notifier.LastId(), 1u, 5000);
  }
  // The server went: its id means nothing to the next one.
  QTRY_VERIFY_WITH_TIMEOUT(!NameOwned(kServer), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(notifier.LastId(), 0u, 5000);
  DbusMock second(QStringLiteral("notification_daemon"), kServer);
  QVERIFY(second.Ready());
  notifier.Publish(Playing(1, QStringLiteral("One FM"), QStringLiteral("B")), true);
  QTRY_COMPARE_WITH_TIMEOUT(Shown(), (QStringList{QStringLiteral("B|One FM")}), 5000);
  QCOMPARE(ReplacedIds(), (std::vector<uint>{0}));
  QCOMPARE(MockCalls(kServer, kServerPath, QStringLiteral("GetCapabilities")).size(), size_t(1));
  QTRY_COMPARE(notifier.LastId(), 1u);
}

QTEST_MAIN(NotificationReplaceTest)
#include "notification_replace_test.moc"
