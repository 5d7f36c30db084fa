/*
 * Keeps a row of text panels and paints them by hand, with no child widget for a panel. The
 * setters change the stored panel and ask for a repaint, and paintEvent later reads the same
 * vector back. Both the repaint request for a text and the painting take their rectangle from
 * PanelRect, so the area refreshed is the area drawn.
 */
#include "app/status_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

#include "app/shown_text.h"

namespace sonavire::app {
namespace {

constexpr int kPanelGap = 2;    // between two panels
constexpr int kTextIndent = 3;  // text inside a panel's frame

}  // namespace

TStatusBar::TStatusBar(std::vector<int> panel_widths, QWidget* parent) : QWidget(parent) {
  for (const int width : panel_widths) panels_.push_back(Panel{width, QString()});
  setAutoFillBackground(true);
}

QString TStatusBar::PanelText(int panel) const {
  if (panel < 0 || panel >= PanelCount()) return QString();
  return panels_[static_cast<size_t>(panel)].text;
}

void TStatusBar::SetPanelText(int panel, const QString& text) {
  if (panel < 0 || panel >= PanelCount()) return;
  Panel& target = panels_[static_cast<size_t>(panel)];
  if (target.text == text) return;
  target.text = text;
  update(PanelRect(panel));
}

int TStatusBar::PanelWidth(int panel) const {
  if (panel < 0 || panel >= PanelCount()) return 0;
  return panels_[static_cast<size_t>(panel)].width;
}

void TStatusBar::SetPanelWidth(int panel, int width) {
  if (panel < 0 || panel >= PanelCount()) return;
  panels_[static_cast<size_t>(panel)].width = std::max(width, 0);
  // The whole bar is repainted, because a new width also shifts the panels to the right of this
  // one.
  update();
}

// The left edge is the sum of the widths before the panel, and the last panel's own width is not
// used. With widths 100, 50 and 80 in a bar 400 wide, panel 1 spans 50 from x 100 and panel 2
// spans 250 from x 150.
QRect TStatusBar::PanelRect(int panel) const {
  if (panel < 0 || panel >= PanelCount()) return QRect();
  int left = 0;
  for (int i = 0; i < panel; ++i) left += panels_[static_cast<size_t>(i)].width;
  const bool last = panel == PanelCount() - 1;
  const int width = last ? std::max(this->width() - left, 0) : panels_[static_cast<size_t>(panel)].width;
  return QRect(left, 0, width, height());
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int panel = 0; panel < PanelCount(); ++panel) {
    QRect frame = PanelRect(panel);
    // The gap comes off the right side of the panel itself, so a panel 100 wide gets a frame 98
    // wide and its neighbour's left edge does not move.
    if (panel < PanelCount() - 1) frame.setWidth(std::max(frame.width() - kPanelGap, 0));
    if (frame.isEmpty()) continue;
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = frame;
    option.lineWidth = 1;
    option.state |= QStyle::State_Sunken;
    option.frameShape = QFrame::Panel;
    style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
    const QRect text_area = frame.adjusted(kTextIndent, 1, -kTextIndent, -1);
    // The text is drawn on a single line, so line breaks become spaces and the words on either
    // side stay apart.
    const QString shown =
        WithLineBreaks(panels_[static_cast<size_t>(panel)].text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }
}

}  // namespace sonavire::app
