/*
 * Supplies and paints the hint text for an empty list.
 */
#include "app/empty_list_hint.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace sonavire::app {

QString EmptyListHintText() {
  return QStringLiteral(
      "Paste a stream or playlist link into the box below and click Add, "
      "or press Ctrl+F to find stations.");
}

void PaintEmptyListHint(QWidget& area, const QString& text) {
  // With an average character width of 8 the margin is 16, and the text starts 32 below the top;
  // an area too small for that gets no text.
  const int margin = area.fontMetrics().averageCharWidth() * 2;
  const QRect room = area.rect().adjusted(margin, margin * 2, -margin, -margin);
  if (room.width() <= 0 || room.height() <= 0) return;
  QPainter painter(&area);
  painter.setPen(area.palette().color(QPalette::PlaceholderText));
  painter.drawText(room, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

}  // namespace sonavire::app
