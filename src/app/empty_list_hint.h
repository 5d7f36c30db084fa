#pragma once
// The guidance an empty station list shows where its rows would be, so a new listener
// sees where to begin. It is painted by the list itself, not held as a row: nothing is
// saved of it and no handler of the rows ever sees it. UI thread only.

#include <QString>

class QWidget;

namespace sonavire::app {

// The guidance, one sentence of plain words.
QString EmptyListHintText();

// Paints text over area (a list's viewport, inside its paint event): word-wrapped within
// the area's width less a margin, centred, from a little below its top, in the colour a
// placeholder text has.
void PaintEmptyListHint(QWidget& area, const QString& text);

}  // namespace sonavire::app
