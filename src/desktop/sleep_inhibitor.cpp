#include "desktop/sleep_inhibitor.h"

// At most one Inhibit call is out at a time and at most one lock is held. A call that
// fails (no logind, no right to inhibit) is not repeated until playing stops and starts
// again, so a machine without logind hears one call per play, not one per title.

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <utility>

namespace sonavire::desktop {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kWhat = "sleep:idle";
constexpr const char* kWho = "Sonavire";
constexpr const char* kMode = "block";
// What a lock says when the station has no name to give.
constexpr const char* kWhyWithoutName = "Playing a station";
// logind keeps the text; a station's name need not be long to say what plays.
constexpr int kMaxWhyLength = 256;

// The lock logind gave: held while the descriptor is open. Move-only, so exactly one
// holder closes it.
class InhibitorLock {
 public:
  InhibitorLock() = default;
  explicit InhibitorLock(QDBusUnixFileDescriptor fd) : fd_(std::move(fd)) {}
  InhibitorLock(InhibitorLock&& other) noexcept { std::swap(fd_, other.fd_); }
  InhibitorLock& operator=(InhibitorLock&& other) noexcept {
    if (this != &other) {
      Release();
      std::swap(fd_, other.fd_);
    }
    return *this;
  }
  InhibitorLock(const InhibitorLock&) = delete;
  InhibitorLock& operator=(const InhibitorLock&) = delete;
  ~InhibitorLock() = default;  // the descriptor closes with its last copy, ours

  bool Held() const { return fd_.isValid(); }
  void Release() { fd_ = QDBusUnixFileDescriptor(); }

 private:
  QDBusUnixFileDescriptor fd_;
};

QString LockReason(const QString& station_name) {
  if (station_name.trimmed().isEmpty()) return QString::fromLatin1(kWhyWithoutName);
  QString why = station_name.left(kMaxWhyLength);
  if (!why.isEmpty() && why.back().isHighSurrogate()) why.chop(1);
  return why;
}

}  // namespace

struct SleepInhibitor::Impl {
  SleepInhibitor& owner;
  QDBusConnection bus;
  bool wanted = false;
  bool call_out = false;
  bool refused = false;  // the call of this play failed
  InhibitorLock lock;

  Impl(SleepInhibitor& inhibitor, QDBusConnection connection)
      : owner(inhibitor), bus(std::move(connection)) {}

  bool CanAsk() const {
    return bus.isConnected() && (bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
  }

  void Ask(const QString& why) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
                                       QString::fromLatin1(kManagerInterface), QStringLiteral("Inhibit"));
    call << QString::fromLatin1(kWhat) << QString::fromLatin1(kWho) << LockReason(why)
         << QString::fromLatin1(kMode);
    call_out = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &owner,
                     [this](QDBusPendingCallWatcher* finished) {
                       Answered(*finished);
                       // The reply holds a copy of the descriptor until it goes, too.
                       finished->deleteLater();
                     });
  }

  void Answered(const QDBusPendingCall& call) {
    call_out = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
    if (reply.isError() || !reply.value().isValid()) {
      refused = wanted;  // not again in this play; a stopped one asks again at the next
      return;
    }
    // Came after playing stopped: not kept, so it closes with the reply.
    if (wanted) lock = InhibitorLock(reply.value());
  }
};

SleepInhibitor::SleepInhibitor(QDBusConnection system_bus, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this, std::move(system_bus))) {}

// The lock closes with impl_; a call still out goes with its watcher (a child of this
// object), and a lock that answers it later closes with the reply.
SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::SetPlaying(bool playing, const QString& why) {
  Impl& impl = *impl_;
  impl.wanted = playing;
  if (!playing) {
    impl.lock.Release();
    impl.refused = false;
    return;
  }
  // Held or asked for already: a new name does not make a new lock.
  if (impl.lock.Held() || impl.call_out || impl.refused || !impl.CanAsk()) return;
  impl.Ask(why);
}

bool SleepInhibitor::Held() const { return impl_->lock.Held(); }

}  // namespace sonavire::desktop
