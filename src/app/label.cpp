#include "app/label.h"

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
  setText(WithLineBreaks(caption));
  if (auto_size_) resize(sizeHint());
}

}  // namespace sonavire::app
