#pragma once
// Keeps the machine awake while a station plays: a logind inhibitor lock ("sleep:idle",
// mode "block") taken through org.freedesktop.login1.Manager.Inhibit on the system bus,
// and released (its file descriptor closed) when playing stops.
//
// The request goes out without waiting; a lock that arrives after playing stopped is
// released at once. Without a system bus or logind, nothing happens and nothing is said.
// UI thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace sonavire::desktop {

class SleepInhibitor : public QObject {
  Q_OBJECT
 public:
  explicit SleepInhibitor(QDBusConnection system_bus, QObject* parent = nullptr);
  // Releases a lock it holds.
  ~SleepInhibitor() override;

  // playing: whether a lock is wanted; why: what the lock says (the station's name).
  void SetPlaying(bool playing, const QString& why);
  // Whether a lock is held now.
  bool Held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::desktop
