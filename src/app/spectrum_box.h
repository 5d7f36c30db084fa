#pragma once
// The spectrum strip (pntbxSpectrum): a picture that keeps what was drawn into it until
// the next drawing, black until the first. UI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <span>

namespace sonavire::app {

class TSpectrumBox : public QWidget {
  Q_OBJECT
 public:
  explicit TSpectrumBox(QWidget* parent);

  // The picture, the size of the strip (kept in step with it; a size change keeps what
  // fits and blacks out the rest).
  const QImage& Picture() const;

  // Draws one bar per entry of heights: column x (x = 1 .. heights.size()) gets
  // heights[x-1] pixels of bar_colour up from the bottom row and black above them, up to
  // the top row. Column 0 is never drawn; columns past the strip and past heights keep
  // what they showed. Heights are clamped to 0..height().
  void DrawColumns(std::span<const int> heights, const QColor& bar_colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Brings the picture to the widget's size; a hidden widget gets no resize events.
  void FollowSize() const;

  mutable QImage picture_;
};

}  // namespace sonavire::app
