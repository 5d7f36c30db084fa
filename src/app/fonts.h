#pragma once
// The window's fonts by face and pixel size, with a stand-in of the same kind when the
// machine lacks the face. UI thread (needs the application's font database).

#include <QFont>
#include <QString>

namespace sonavire::app {

enum class FontKind { Sans, Monospace };

// The installed family that shows family: family itself when installed, otherwise the
// first installed face of the stand-in list for family (or for its kind), otherwise the
// system's general or fixed font. Stand-ins, nearest first:
//   "MS Sans Serif" -> "Liberation Sans", "DejaVu Sans"
//   "Verdana"       -> "DejaVu Sans", "Liberation Sans"
//   "Courier New"   -> "Liberation Mono", "DejaVu Sans Mono"
QString InstalledFamilyFor(const QString& family, FontKind kind);

// A font of InstalledFamilyFor(family, kind) at pixel_size pixels.
QFont PixelFont(const QString& family, FontKind kind, int pixel_size, bool bold = false, bool italic = false);

// A font of InstalledFamilyFor(family, kind) at point_size points.
QFont PointFont(const QString& family, FontKind kind, int point_size);

}  // namespace sonavire::app
