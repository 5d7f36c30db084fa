/*
 * Puts a caption on a QLabel, with ShowCaption as the one place that works out the text, the hint
 * and the spoken name. The setters store their value and call it, and an eliding label calls it
 * again when its size or font changes, since the cut depends on both.
 */
#include "app/label.h"

#include <QEvent>
#include <QFontMetrics>

#include "app/hints.h"
#include "app/shown_text.h"

namespace sonavire::app {

TLabel::TLabel(const QString& caption, bool auto_size, QWidget* parent)
    : QLabel(parent), auto_size_(auto_size) {
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetCaption(caption);
}

void TLabel::SetCaption(const QString& caption) {
  caption_ = caption;
  ShowCaption();
}

void TLabel::SetEliding(const QString& description) {
  eliding_ = true;
  auto_size_ = false;
  description_ = description;
  setAccessibleDescription(description);
  setWordWrap(false);
  ShowCaption();
}

void TLabel::SetSpokenName(const QString& spoken_name) {
  spoken_name_ = spoken_name;
  ShowCaption();
}

QString TLabel::OneLine() const {
  QString line = WithLineBreaks(caption_);
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line;
}

int TLabel::CaptionWidth() const { return fontMetrics().horizontalAdvance(OneLine()); }

void TLabel::ShowCaption() {
  if (eliding_) {
    const QString line = OneLine();
    // A caption 240 pixels wide in a label of 200 is cut; at exactly 200 it still fits.
    elided_ = fontMetrics().horizontalAdvance(line) > width();
    setText(elided_ ? fontMetrics().elidedText(line, Qt::ElideRight, width()) : line);
    // Only a cut caption pops up; the whole one goes to status panel 0 as well.
    SetHint(this, elided_ ? HintParts{caption_, caption_} : HintParts{QString(), description_});
  } else {
    setText(WithLineBreaks(caption_));
    if (auto_size_) resize(sizeHint());
  }
  if (!spoken_name_.isEmpty())
    setAccessibleName(caption_.isEmpty() ? spoken_name_ : spoken_name_ + QLatin1String(": ") + OneLine());
}

void TLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // Sizing labels are left out: ShowCaption resizes them, which would lead back here.
  if (eliding_) ShowCaption();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (eliding_ && event->type() == QEvent::FontChange) ShowCaption();
}

}  // namespace sonavire::app
