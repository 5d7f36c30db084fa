#include "desktop/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <utility>
#include <vector>

namespace sonavire::desktop {
namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// What another start asked for: its links, or (empty) only the window.
using Request = QStringList;

// The object at kApplicationObjectPath; its slots are org.freedesktop.Application's methods.
class ApplicationObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
 public:
  explicit ApplicationObject(std::function<void(Request)> deliver) : deliver_(std::move(deliver)) {}

 public slots:
  Q_SCRIPTABLE void Activate(const QVariantMap& platform_data) {
    Q_UNUSED(platform_data)
    deliver_({});
  }
  Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platform_data) {
    Q_UNUSED(platform_data)
    deliver_(uris);
  }
  // The desktop entry declares no actions; the window comes up.
  Q_SCRIPTABLE void ActivateAction(const QString& action_name, const QVariantList& parameter,
                                   const QVariantMap& platform_data) {
    Q_UNUSED(action_name)
    Q_UNUSED(parameter)
    Q_UNUSED(platform_data)
    deliver_({});
  }

 private:
  std::function<void(Request)> deliver_;
};

}  // namespace

struct SingleInstance::Impl {
  QDBusConnection bus;
  std::unique_ptr<ApplicationObject> object;
  bool serving = false;
  PlayerControls controls;
  std::vector<Request> pending;  // came before Serve
  QString failure;

  explicit Impl(QDBusConnection connection) : bus(std::move(connection)) {}

  void Deliver(Request request) {
    if (!serving) {
      pending.push_back(std::move(request));
      return;
    }
    if (controls.raise) controls.raise();
    if (!request.isEmpty() && controls.open_links) controls.open_links(request);
  }
};

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(std::move(bus))) {}

SingleInstance::~SingleInstance() {
  if (impl_->object) impl_->bus.unregisterObject(QString::fromLatin1(kApplicationObjectPath));
}

InstanceRole SingleInstance::Claim(const QStringList& links, std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  QDBusConnectionInterface* daemon = impl.bus.isConnected() ? impl.bus.interface() : nullptr;
  if (daemon == nullptr) return InstanceRole::First;  // no bus: on our own, as before
  const QString name = QString::fromLatin1(kApplicationServiceName);
  if (!impl.object) {
    // The object is there before the name, so no call to the name can miss it.
    impl.object =
        std::make_unique<ApplicationObject>([this](Request request) { impl_->Deliver(std::move(request)); });
    impl.bus.registerObject(QString::fromLatin1(kApplicationObjectPath), impl.object.get(),
                            QDBusConnection::ExportScriptableSlots);
  }
  // The owner may go between our try for the name and our call to it: then try again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = daemon->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() == QDBusConnectionInterface::ServiceRegistered)
      return InstanceRole::First;  // ours, or a bus that says no to names: on our own
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(kApplicationObjectPath), QString::fromLatin1(kApplicationInterface),
        links.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (links.isEmpty())
      call << QVariantMap();
    else
      call << links << QVariantMap();
    const QDBusMessage answer = impl.bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (answer.type() == QDBusMessage::ReplyMessage) return InstanceRole::HandedOver;
    impl.failure = QStringLiteral("Sonavire is already running, but did not take the request: %1")
                       .arg(answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage());
    if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) break;
  }
  return InstanceRole::NoAnswer;
}

QString SingleInstance::Failure() const { return impl_->failure; }

void SingleInstance::Serve(PlayerControls controls) {
  Impl& impl = *impl_;
  impl.controls = std::move(controls);
  impl.serving = true;
  std::vector<Request> pending = std::move(impl.pending);
  impl.pending.clear();
  for (Request& request : pending) impl.Deliver(std::move(request));
}

}  // namespace sonavire::desktop

#include "single_instance.moc"
