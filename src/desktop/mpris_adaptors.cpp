/*
 * Property reads are answered from the MprisPlayerProperties the owner keeps up to date, and bus
 * calls become commands of PlayerControls. Both are held by reference, so they must outlive the
 * adaptors. Commands go through Queue, which takes its own copy of the function, while SetVolume
 * calls its control directly.
 */
#include "desktop/mpris_adaptors.h"

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace sonavire::desktop {
namespace {

// Runs command on context's thread once the call that asked for it has been answered.
void Queue(QObject* context, std::function<void()> command) {
  // The queued connection matters: the default one would run the command at once when the caller
  // is already on context's thread.
  QMetaObject::invokeMethod(context, std::move(command), Qt::QueuedConnection);
}

}  // namespace

MprisRootAdaptor::MprisRootAdaptor(QObject* object, const PlayerControls& controls)
    : QDBusAbstractAdaptor(object), controls_(controls) {}

QString MprisRootAdaptor::Identity() const { return QStringLiteral("Sonavire"); }

// Desktop shells look up the .desktop file by this name, so it is given without the suffix.
QString MprisRootAdaptor::DesktopEntry() const { return QStringLiteral("sonavire"); }

// These are the two schemes OpenUri lets through; keep the lists in step.
QStringList MprisRootAdaptor::SupportedUriSchemes() const {
  return {QStringLiteral("http"), QStringLiteral("https")};
}

QStringList MprisRootAdaptor::SupportedMimeTypes() const {
  return {
      // streams
      QStringLiteral("audio/mpeg"),
      QStringLiteral("audio/aac"),
      QStringLiteral("audio/aacp"),
      QStringLiteral("audio/ogg"),
      QStringLiteral("audio/opus"),
      QStringLiteral("audio/flac"),
      QStringLiteral("audio/x-flac"),
      // playlists
      QStringLiteral("audio/x-mpegurl"),
      QStringLiteral("audio/mpegurl"),
      QStringLiteral("audio/x-scpls"),
      QStringLiteral("application/vnd.apple.mpegurl"),
      QStringLiteral("application/x-mpegurl"),
      QStringLiteral("application/xspf+xml"),
      QStringLiteral("video/x-ms-asf"),
  };
}

void MprisRootAdaptor::Raise() { Queue(this, controls_.raise); }

void MprisRootAdaptor::Quit() { Queue(this, controls_.quit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* object, const MprisPlayerProperties& properties,
                                       const PlayerControls& controls)
    : QDBusAbstractAdaptor(object), properties_(properties), controls_(controls) {}

void MprisPlayerAdaptor::SetVolume(double volume) {
  // Clamping leaves NaN as it is, and lround has no defined result for it.
  if (std::isnan(volume)) return;
  // For example, 0.456 becomes 46, and 1.7 is clamped to 1.0 and becomes 100.
  controls_.set_volume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

// The text must match what MprisPlayerPropertiesOf sets; with any other wording Pause would do
// nothing and PlayPause would only play.
bool MprisPlayerAdaptor::IsPlaying() const { return properties_.playback_status == QLatin1String("Playing"); }

void MprisPlayerAdaptor::Next() {
  // The lambda holds a copy of the control and no pointer to the adaptor; +1 asks for the next
  // station, -1 in Previous for the one before.
  Queue(this, [adjacent = controls_.play_adjacent] { adjacent(+1); });
}

void MprisPlayerAdaptor::Previous() {
  Queue(this, [adjacent = controls_.play_adjacent] { adjacent(-1); });
}

void MprisPlayerAdaptor::Pause() {
  if (IsPlaying()) Queue(this, controls_.stop);
}

// The choice is made from the status when the call arrives, not when the queued command runs.
void MprisPlayerAdaptor::PlayPause() { Queue(this, IsPlaying() ? controls_.stop : controls_.play); }

void MprisPlayerAdaptor::Stop() { Queue(this, controls_.stop); }

void MprisPlayerAdaptor::Play() {
  if (!IsPlaying()) Queue(this, controls_.play);
}

void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString& Uri) {
  if (Uri.size() > kMaxOpenUriLength) return;
  // Strict mode makes a malformed URL invalid, where the default mode would try to repair it.
  const QUrl url(Uri, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return;
  // The text goes on as it was received, not as QUrl would write it, and by copy, because the
  // lambda runs after this call has returned.
  Queue(this, [open = controls_.open_links, Uri] { open(QStringList{Uri}); });
}

}  // namespace sonavire::desktop
