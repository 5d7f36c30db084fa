#pragma once
// The two MPRIS2 interfaces as QtDBus adaptors of one object: org.mpris.MediaPlayer2 (the
// program) and org.mpris.MediaPlayer2.Player (what plays). QtDBus answers
// org.freedesktop.DBus.Properties (Get, GetAll, Set) and Introspect from the properties
// and slots declared here; PropertiesChanged is MprisService's to send.
//
// Commands from the bus run after the call has been answered (queued on the UI thread),
// so a window that opens a box or closes never holds up the caller; a command still
// queued when the adaptor goes is dropped. Setting Volume acts at once. UI thread only.

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "desktop/mpris_properties.h"
#include "desktop/now_playing.h"

namespace sonavire::desktop {

// The longest URI OpenUri takes.
inline constexpr int kMaxOpenUriLength = 8192;

class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool Fullscreen READ Fullscreen WRITE SetFullscreen)
  Q_PROPERTY(bool CanSetFullscreen READ CanSetFullscreen)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  // object: the object at /org/mpris/MediaPlayer2, which owns this; controls: raise, quit.
  MprisRootAdaptor(QObject* object, const PlayerControls& controls);

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool Fullscreen() const { return false; }
  void SetFullscreen(bool) {}  // CanSetFullscreen is false: ignored
  bool CanSetFullscreen() const { return false; }
  bool HasTrackList() const { return false; }
  QString Identity() const;
  QString DesktopEntry() const;
  QStringList SupportedUriSchemes() const;
  QStringList SupportedMimeTypes() const;

 public slots:
  void Raise();
  void Quit();

 private:
  const PlayerControls& controls_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  // properties: what it serves, kept up to date by the owner; controls: the commands.
  MprisPlayerAdaptor(QObject* object, const MprisPlayerProperties& properties,
                     const PlayerControls& controls);

  QString PlaybackStatus() const { return properties_.playback_status; }
  double Rate() const { return 1.0; }
  void SetRate(double) {}  // the only rate is 1.0
  QVariantMap Metadata() const { return MetadataMap(properties_.metadata); }
  double Volume() const { return properties_.volume; }
  // Clamped to 0..1 and rounded to the control's percent; not a number is ignored. While
  // muted it unmutes, but for 0 (see mpris_properties.h).
  void SetVolume(double volume);
  qlonglong Position() const { return 0; }
  double MinimumRate() const { return 1.0; }
  double MaximumRate() const { return 1.0; }
  bool CanGoNext() const { return properties_.can_go_next; }
  bool CanGoPrevious() const { return properties_.can_go_previous; }
  bool CanPlay() const { return properties_.can_play; }
  bool CanPause() const { return properties_.can_pause; }
  bool CanSeek() const { return false; }
  bool CanControl() const { return true; }

 public slots:
  void Next();
  void Previous();
  // Live radio cannot be held: Pause stops, and PlayPause stops or plays.
  void Pause();
  void PlayPause();
  void Stop();
  // Nothing while a station plays already.
  void Play();
  // A live stream has no position to move to: both do nothing.
  void Seek(qlonglong Offset);
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
  // An http or https URL (at most kMaxOpenUriLength characters) goes to the window as a
  // link from outside; anything else is ignored.
  void OpenUri(const QString& Uri);

 signals:
  void Seeked(qlonglong Position);  // never sent: nothing seeks

 private:
  bool IsPlaying() const;

  const MprisPlayerProperties& properties_;
  const PlayerControls& controls_;
};

}  // namespace sonavire::desktop
