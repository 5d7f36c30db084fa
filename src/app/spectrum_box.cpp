#include "app/spectrum_box.h"

#include <QPainter>

#include <algorithm>
#include <vector>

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
  // The picture is 32-bit RGB: every pixel is stored with an opaque alpha.
  const QRgb bar = 0xff000000u | bar_colour.rgb();
  const QRgb black = 0xff000000u | QColor(Qt::black).rgb();
  const int columns = std::min(static_cast<int>(heights.size()), width - 1);
  if (columns >= 1) {
    // Row by row through the pixels (bits() detaches once); a pixel of column x is bar
    // colour from the row where its bar starts down to the bottom row.
    std::vector<int> bar_top(static_cast<size_t>(columns) + 1);
    for (int x = 1; x <= columns; ++x)
      bar_top[static_cast<size_t>(x)] = height - std::clamp(heights[static_cast<size_t>(x - 1)], 0, height);
    uchar* bits = picture_.bits();
    const qsizetype stride = picture_.bytesPerLine();
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
      for (int x = 1; x <= columns; ++x) row[x] = y >= bar_top[static_cast<size_t>(x)] ? bar : black;
    }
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
