#pragma once
// MPRIS2 on the session bus: the name org.mpris.MediaPlayer2.sonavire, the object
// /org/mpris/MediaPlayer2 with the root interface (org.mpris.MediaPlayer2) and the player
// interface (org.mpris.MediaPlayer2.Player). Desktops route the media keys to it.
//
// Publish tells it what plays; a call that changes any property sends one
// org.freedesktop.DBus.Properties.PropertiesChanged for each interface it changes, with
// every changed property in it. Method calls from the bus become PlayerControls calls.
//
// When another process owns that name, this one takes
// org.mpris.MediaPlayer2.sonavire.instance<pid>, as MPRIS provides for a second instance.
// The properties, the track ids and what changes: desktop/mpris_properties.h.
//
// Without a session bus, or when the name cannot be had, it serves nothing and says
// nothing. UI thread only (QtDBus delivers the calls on the thread that owns this).

#include <QDBusConnection>
#include <QObject>

#include <memory>

#include "desktop/now_playing.h"

namespace sonavire::desktop {

inline constexpr const char* kMprisServiceName = "org.mpris.MediaPlayer2.sonavire";
inline constexpr const char* kMprisObjectPath = "/org/mpris/MediaPlayer2";

class MprisService : public QObject {
  Q_OBJECT
 public:
  MprisService(QDBusConnection bus, PlayerControls controls, QObject* parent = nullptr);
  ~MprisService() override;

  // Whether the object and the name are on the bus.
  bool IsRegistered() const;
  void Publish(const NowPlaying& now);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::desktop
