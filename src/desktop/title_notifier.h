#pragma once
// A desktop notification (org.freedesktop.Notifications on the session bus) for each new
// title: the title as the summary, the station's name as the body. Each one replaces the
// one before (its replaces_id is the id the server gave the last), so they never pile up.
//
// Publish is told what plays at every change; a new, non-empty title while Playing
// notifies when `show` holds (the window is not the active one and notifications are on).
// A title that comes back unchanged, or one seen while `show` was false, never notifies.
// Calls go out without waiting for the server; without a bus or a server nothing happens
// and nothing is said. UI thread only.

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <memory>

#include "desktop/now_playing.h"

namespace sonavire::desktop {

class TitleNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TitleNotifier(QDBusConnection bus, QObject* parent = nullptr);
  ~TitleNotifier() override;

  void Publish(const NowPlaying& now, bool show);
  // The id the server gave the last notification; 0 before the first answer.
  uint32_t LastId() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::desktop
