#include "desktop/mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <utility>

#include "desktop/mpris_adaptors.h"
#include "desktop/mpris_properties.h"

namespace sonavire::desktop {

struct MprisService::Impl {
  QDBusConnection bus;
  PlayerControls controls;
  TrackNumbering tracks;
  MprisPlayerProperties properties;  // what the player adaptor serves
  // At kMprisObjectPath, with the two adaptors; null when nothing is on the bus. After
  // controls and properties, which the adaptors refer to, so it goes before them.
  std::unique_ptr<QObject> object;
  QString name;  // the bus name owned; empty when none

  Impl(QDBusConnection connection, PlayerControls player_controls)
      : bus(std::move(connection)), controls(std::move(player_controls)) {}

  // Takes name when it is free (or ours already).
  bool Claim(QDBusConnectionInterface& daemon, const QString& wanted) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = daemon.registerService(
        wanted, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) return false;
    name = wanted;
    return true;
  }

  void Register() {
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (daemon == nullptr) return;
    object = std::make_unique<QObject>();
    new MprisRootAdaptor(object.get(), controls);  // owned by the object
    new MprisPlayerAdaptor(object.get(), properties, controls);
    // The object is there before the name, so no client that sees the name misses it.
    const QString path = QString::fromLatin1(kMprisObjectPath);
    if (!bus.registerObject(path, object.get(), QDBusConnection::ExportAdaptors)) {
      object.reset();
      return;
    }
    // Another process has the name: MPRIS's own way out, a name of this instance.
    const QString main_name = QString::fromLatin1(kMprisServiceName);
    if (Claim(*daemon, main_name) || Claim(*daemon, main_name + QStringLiteral(".instance") +
                                                        QString::number(QCoreApplication::applicationPid())))
      return;
    bus.unregisterObject(path);
    object.reset();
  }

  void SendChanges(const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMprisObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kMprisPlayerInterface) << changed << QStringList();
    bus.send(signal);
  }
};

MprisService::MprisService(QDBusConnection bus, PlayerControls controls, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(std::move(bus), std::move(controls))) {
  impl_->Register();
}

MprisService::~MprisService() {
  if (!impl_->object) return;
  if (!impl_->name.isEmpty()) impl_->bus.interface()->unregisterService(impl_->name);
  impl_->bus.unregisterObject(QString::fromLatin1(kMprisObjectPath));
}

bool MprisService::IsRegistered() const { return !impl_->name.isEmpty(); }

void MprisService::Publish(const NowPlaying& now) {
  Impl& impl = *impl_;
  MprisPlayerProperties next = MprisPlayerPropertiesOf(now, impl.tracks.Number(now));
  const QVariantMap changed = ChangedProperties(impl.properties, next);
  impl.properties = std::move(next);
  // The root interface's properties never change; the player's go in one signal.
  if (impl.object && !changed.isEmpty()) impl.SendChanges(changed);
}

}  // namespace sonavire::desktop
