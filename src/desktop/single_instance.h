#pragma once
// One running instance per session. The first start owns the name io.github.sonavire.Sonavire
// on the session bus and serves org.freedesktop.Application at /io/github/sonavire/Sonavire;
// a later start hands its links to that instance (Open; Activate when it has none), which
// raises its window, and then ends.
//
// Without a session bus every start runs on its own, as before, and nothing is said.
// UI thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include "desktop/now_playing.h"

namespace sonavire::desktop {

inline constexpr const char* kApplicationServiceName = "io.github.sonavire.Sonavire";
inline constexpr const char* kApplicationObjectPath = "/io/github/sonavire/Sonavire";

enum class InstanceRole {
  First,       // this process owns the name, or there is no bus: it runs the window
  HandedOver,  // the running instance took the links: this start ends, successfully
  NoAnswer,    // another process owns the name but did not take them (see Failure)
};

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Claims the name; when another process owns it, sends it links and waits at most
  // timeout for its answer (blocking: called before the window exists).
  InstanceRole Claim(const QStringList& links, std::chrono::milliseconds timeout);
  // Why the handover failed, for the user, after Claim gave NoAnswer.
  QString Failure() const;

  // From now on, links and activations from other starts go to controls (open_links,
  // raise); those that came before are delivered now, in order.
  void Serve(PlayerControls controls);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::desktop
