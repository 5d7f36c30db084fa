/*
 * Builds fonts for a requested face, falling back to a similar installed one when the machine
 * lacks it. PixelFont and PointFont both get their family from InstalledFamilyFor, which walks the
 * list StandInsFor gives and ends at the system font. They differ in the unit of size and in that
 * PixelFont also sets bold and italic.
 */
#include "app/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace sonavire::app {
namespace {

QStringList StandInsFor(const QString& family, FontKind kind) {
  // The face's name decides first; kind matters only for faces not named here.
  if (family == QLatin1String("MS Sans Serif"))
    return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
  if (family == QLatin1String("Verdana"))
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
  if (family == QLatin1String("Courier New"))
    return {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
  if (kind == FontKind::Monospace)
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
  return {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
}

}  // namespace

QString InstalledFamilyFor(const QString& family, FontKind kind) {
  // hasFamily() answers for installed families only, not for the aliases the font
  // configuration would substitute silently.
  if (QFontDatabase::hasFamily(family)) return family;
  // The first installed name wins: for "Verdana" without "DejaVu Sans", the answer is "Liberation
  // Sans".
  for (const QString& stand_in : StandInsFor(family, kind)) {
    if (QFontDatabase::hasFamily(stand_in)) return stand_in;
  }
  const QFont system = QFontDatabase::systemFont(kind == FontKind::Monospace ? QFontDatabase::FixedFont
                                                                             : QFontDatabase::GeneralFont);
  return system.family();
}

QFont PixelFont(const QString& family, FontKind kind, int pixel_size, bool bold, bool italic) {
  QFont font(InstalledFamilyFor(family, kind));
  font.setStyleHint(kind == FontKind::Monospace ? QFont::Monospace : QFont::SansSerif);
  // A pixel size stays the same at any screen resolution, whereas PointFont's size scales with
  // dots per inch.
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QFont PointFont(const QString& family, FontKind kind, int point_size) {
  QFont font(InstalledFamilyFor(family, kind));
  font.setStyleHint(kind == FontKind::Monospace ? QFont::Monospace : QFont::SansSerif);
  font.setPointSize(point_size);
  return font;
}

}  // namespace sonavire::app
