/*
 * Converts between stored bytes and QString, and prepares text for plain-text widgets and
 * tooltips.
 */
#include "app/shown_text.h"

#include "presenter/display_text.h"

namespace sonavire::app {

QString ShownText(std::string_view bytes) { return QString::fromStdString(ToDisplayUtf8(bytes)); }

std::string StoredText(const QString& text) { return text.toStdString(); }

QString WithLineBreaks(const QString& text) {
  QString result = text;
  // The pairs go first: replacing single carriage returns before them would leave two line feeds
  // for each pair.
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

QString TipText(const QString& text) {
  if (text.isEmpty()) return text;
  // Only the text is escaped; the paragraph around it must stay markup.
  return QLatin1String("<p style='white-space:pre'>") + WithLineBreaks(text).toHtmlEscaped() +
         QLatin1String("</p>");
}

}  // namespace sonavire::app
