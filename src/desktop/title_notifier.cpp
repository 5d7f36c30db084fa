#include "desktop/title_notifier.h"

// One call to the server at a time: the answer to a Notify carries the id the next one
// replaces, so a title that comes while a call is out waits for that answer; only the
// latest such title is kept (a later one supersedes it before it was ever shown). Before
// the first Notify to a server its capabilities are asked once, to learn whether it reads
// markup in the body; a new owner of the server's name is asked again and has given no
// id yet.

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

#include "desktop/notification_text.h"

namespace sonavire::desktop {
namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Sonavire";
// The icon's name as packaging/ installs it (hicolor/*/apps/sonavire.*) and the desktop
// entry's, without ".desktop".
constexpr const char* kAppIcon = "sonavire";
constexpr const char* kDesktopEntry = "sonavire";
constexpr const char* kCategory = "x-sonavire.title";
// How long a server may take to answer before the next title goes out without its id.
constexpr int kCallTimeoutMs = 10000;

// What one notification says, before it is fitted to a server.
struct Announcement {
  QString title;
  QString station_name;
};

// What makes a title new: the station it plays on and its text.
struct SeenTitle {
  uint64_t station_id = 0;
  QString title;
  bool operator==(const SeenTitle&) const = default;
};

}  // namespace

struct TitleNotifier::Impl {
  TitleNotifier& owner;
  QDBusConnection bus;
  std::optional<SeenTitle> last_seen;  // the last non-empty title while Playing
  uint32_t last_id = 0;
  bool call_out = false;                // GetCapabilities or Notify awaits its answer
  std::optional<Announcement> waiting;  // came while call_out
  std::optional<bool> body_markup;      // unknown until the server has said

  Impl(TitleNotifier& notifier, QDBusConnection connection) : owner(notifier), bus(std::move(connection)) {}

  QDBusMessage Call(const char* method) const {
    return QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                          QString::fromLatin1(kInterface), QString::fromLatin1(method));
  }

  // Runs on_answer with the finished watcher when the answer (or an error) comes.
  template <typename OnAnswer>
  void Send(const QDBusMessage& message, OnAnswer on_answer) {
    call_out = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), &owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &owner,
                     [this, on_answer = std::move(on_answer)](QDBusPendingCallWatcher* finished) {
                       call_out = false;
                       on_answer(*finished);
                       finished->deleteLater();
                       SendWaiting();
                     });
  }

  void Announce(Announcement announcement) {
    if (call_out) {
      waiting = std::move(announcement);
      return;
    }
    if (!body_markup) {
      AskCapabilities(std::move(announcement));
      return;
    }
    Notify(announcement);
  }

  void SendWaiting() {
    if (call_out || !waiting) return;
    Announcement next = std::move(*waiting);
    waiting.reset();
    Announce(std::move(next));
  }

  void AskCapabilities(Announcement announcement) {
    Send(Call("GetCapabilities"),
         [this, announcement = std::move(announcement)](const QDBusPendingCall& call) {
           const QDBusPendingReply<QStringList> reply = call;
           // No answer: no server (or none that works), so nothing to show this title to.
           if (reply.isError()) return;
           body_markup = reply.value().contains(QLatin1String("body-markup"));
           // Unless a newer title came meanwhile, which then goes out instead.
           if (!waiting) Notify(announcement);
         });
  }

  void Notify(const Announcement& announcement) {
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    hints.insert(QStringLiteral("category"), QString::fromLatin1(kCategory));
    // A title is news only while it plays: not one for the server's history.
    hints.insert(QStringLiteral("transient"), true);
    // Music is playing; a sound over it would only disturb.
    hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage message = Call("Notify");
    message << QString::fromLatin1(kAppName) << last_id << QString::fromLatin1(kAppIcon)
            << CapText(announcement.title)
            << NotificationBody(announcement.station_name, body_markup.value_or(false)) << QStringList()
            << hints << int32_t{-1};
    Send(message, [this](const QDBusPendingCall& call) {
      const QDBusPendingReply<uint32_t> reply = call;
      if (!reply.isError()) last_id = reply.value();
    });
  }

  // A new owner of the server's name (or none) knows nothing of us.
  void ServerChanged() {
    body_markup.reset();
    last_id = 0;
  }
};

TitleNotifier::TitleNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this, std::move(bus))) {
  if (!impl_->bus.isConnected()) return;
  auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kServiceName), impl_->bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { impl_->ServerChanged(); });
}

// Calls still out go with their watchers (children of this object); their answers, should
// they come, reach no one.
TitleNotifier::~TitleNotifier() = default;

void TitleNotifier::Publish(const NowPlaying& now, bool show) {
  Impl& impl = *impl_;
  if (now.status != PlaybackStatus::Playing || now.title.isEmpty()) return;
  // Another station with the same text is news too: the body names the station.
  const SeenTitle seen{now.station_id, now.title};
  if (impl.last_seen == seen) return;
  impl.last_seen = seen;
  if (!show || !impl.bus.isConnected()) return;
  impl.Announce(Announcement{now.title, now.station_name});
}

uint32_t TitleNotifier::LastId() const { return impl_->last_id; }

}  // namespace sonavire::desktop
