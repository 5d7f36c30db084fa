#include "app/spectrum_box.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonavire::app {

SpectrumBox::SpectrumBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  picture_ = QImage(QSize(1, 1), QImage::Format_RGB32);
  picture_.fill(Qt::black);
}

const QImage& SpectrumBox::Picture() const {
  FollowSize();
  return picture_;
}

int SpectrumBox::PictureRows() const { return Picture().height(); }

int SpectrumBox::PictureColumn(int x) const {
  return static_cast<int>(std::lround(x * picture_.devicePixelRatio()));
}

void SpectrumBox::DrawColumns(std::span<const int> heights, const QColor& bar_colour) {
  FollowSize();
  const int picture_width = picture_.width();
  const int rows = picture_.height();
  // The picture is 32-bit RGB: every pixel is stored with an opaque alpha.
  const QRgb bar = 0xff000000u | bar_colour.rgb();
  const QRgb black = 0xff000000u | QColor(Qt::black).rgb();
  const int columns = std::min(static_cast<int>(heights.size()), width() - 1);
  if (columns >= 1) {
    // Row by row through the pixels (bits() detaches once); a pixel of strip column x is
    // bar colour from the row where its bar starts down to the bottom row.
    std::vector<int> bar_top(static_cast<size_t>(columns) + 1);
    for (int x = 1; x <= columns; ++x)
      bar_top[static_cast<size_t>(x)] = rows - std::clamp(heights[static_cast<size_t>(x - 1)], 0, rows);
    if (picture_.cacheKey() == drawn_key_ && bar == drawn_bar_ && bar_top == drawn_tops_) return;
    uchar* bits = picture_.bits();
    const qsizetype stride = picture_.bytesPerLine();
    for (int y = 0; y < rows; ++y) {
      auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
      for (int x = 1; x <= columns; ++x) {
        const QRgb colour = y >= bar_top[static_cast<size_t>(x)] ? bar : black;
        const int end = std::min(PictureColumn(x + 1), picture_width);
        for (int column = PictureColumn(x); column < end; ++column) row[column] = colour;
      }
    }
    drawn_key_ = picture_.cacheKey();
    drawn_tops_ = std::move(bar_top);
    drawn_bar_ = bar;
  }
  ++drawings_;
  update();
}

void SpectrumBox::paintEvent(QPaintEvent*) {
  FollowSize();
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), picture_);  // one picture pixel to one screen pixel
}

void SpectrumBox::FollowSize() const {
  const qreal ratio = devicePixelRatioF();
  const QSize logical = size().expandedTo(QSize(1, 1));
  const QSize pixels(std::max(1, static_cast<int>(std::lround(logical.width() * ratio))),
                     std::max(1, static_cast<int>(std::lround(logical.height() * ratio))));
  if (pixels == picture_.size() && ratio == picture_.devicePixelRatio()) return;
  QImage resized(pixels, QImage::Format_RGB32);
  resized.fill(Qt::black);
  QImage kept = picture_;
  kept.setDevicePixelRatio(1.0);  // pixel for pixel, whatever ratio it was drawn for
  QPainter painter(&resized);
  painter.drawImage(0, 0, kept);
  painter.end();
  resized.setDevicePixelRatio(ratio);
  picture_ = std::move(resized);
}

}  // namespace sonavire::app
