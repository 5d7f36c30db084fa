/*
 * Cuts a notification's texts to a bounded length and, for a body read as markup, escapes it in
 * one pass, so an entity just written is not escaped again.
 */
#include "desktop/notification_text.h"

namespace sonavire::desktop {

QString EscapeBodyMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('&'))
      escaped += QLatin1String("&amp;");
    else if (c == QLatin1Char('<'))
      escaped += QLatin1String("&lt;");
    else if (c == QLatin1Char('>'))
      escaped += QLatin1String("&gt;");
    else
      escaped += c;
  }
  return escaped;
}

QString CapText(const QString& text, int max_units) {
  if (max_units < 0) max_units = 0;
  if (text.size() <= max_units) return text;
  qsizetype cut = max_units;
  // A cut at 4 with a pair at indexes 3 and 4 falls back to 3.
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut);
}

// Capped before escaping, so an entity is never cut in half.
QString NotificationBody(const QString& station_name, bool markup) {
  // The cap counts unescaped text: 1024 ampersands pass and become 5120 units.
  const QString capped = CapText(station_name);
  return markup ? EscapeBodyMarkup(capped) : capped;
}

}  // namespace sonavire::desktop
