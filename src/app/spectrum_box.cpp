#include "app/spectrum_box.h"

#include <QPainter>

#include <algorithm>

namespace sonavire::app {

TSpectrumBox::TSpectrumBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  picture_ = QImage(QSize(1, 1), QImage::Format_RGB32);
  picture_.fill(Qt::black);
}

const QImage& TSpectrumBox::Picture() const {
  FollowSize();
  return picture_;
}

void TSpectrumBox::DrawColumns(std::span<const int> heights, const QColor& bar_colour) {
  FollowSize();
  const int width = picture_.width();
  const int height = picture_.height();
  const QRgb bar = bar_colour.rgb();
  const QRgb black = QColor(Qt::black).rgb();
  const int columns = std::min(static_cast<int>(heights.size()), width - 1);
  for (int x = 1; x <= columns; ++x) {
    const int bar_height = std::clamp(heights[static_cast<size_t>(x - 1)], 0, height);
    for (int y = 0; y < height; ++y)
      picture_.setPixel(x, y, y >= height - bar_height ? bar : black);
  }
  update();
}

void TSpectrumBox::paintEvent(QPaintEvent*) {
  FollowSize();
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TSpectrumBox::FollowSize() const {
  const QSize size = this->size().expandedTo(QSize(1, 1));
  if (size == picture_.size()) return;
  QImage resized(size, QImage::Format_RGB32);
  resized.fill(Qt::black);
  QPainter painter(&resized);
  painter.drawImage(0, 0, picture_);
  painter.end();
  picture_ = std::move(resized);
}

}  // namespace sonavire::app
