#pragma once
// The spectrum strip (pntbxSpectrum): a picture that keeps what was drawn into it until
// the next drawing, black until the first. The picture has the screen's resolution: on a
// screen that scales the window by 2 it has twice the strip's rows and columns, and bars
// are as fine as the screen's pixels, never blown up. UI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <span>
#include <vector>

namespace sonavire::app {

class SpectrumBox : public QWidget {
  Q_OBJECT
 public:
  explicit SpectrumBox(QWidget* parent);

  // The picture, the size of the strip in the screen's pixels, with that device pixel
  // ratio (kept in step with the strip; a size change keeps what fits and blacks out the
  // rest).
  const QImage& Picture() const;
  // The picture's rows: the strip's height in the screen's pixels.
  int PictureRows() const;

  // Draws one bar per entry of heights: column x of the strip (x = 1 .. heights.size(),
  // in the strip's own pixels, each as many of the picture's columns as the screen gives
  // it) gets heights[x-1] rows of the picture in bar_colour up from the bottom row and
  // black above them, up to the top row. Column 0 is never drawn; columns past the strip
  // and past heights keep what they showed. Heights are clamped to 0..PictureRows().
  // A drawing that would give the picture it already shows (the strip black while nothing
  // plays, say) touches nothing and paints nothing.
  void DrawColumns(std::span<const int> heights, const QColor& bar_colour);
  // How many drawings changed the picture (and asked for a paint), for tests.
  int Drawings() const { return drawings_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Brings the picture to the widget's size and pixel ratio; a hidden widget gets no
  // resize events.
  void FollowSize() const;
  // The first picture column of strip column x.
  int PictureColumn(int x) const;

  mutable QImage picture_;
  // What the last drawing put in the picture: its cache key afterwards (any other change
  // of the picture gives it a new one), the bars' top rows and their colour.
  qint64 drawn_key_ = 0;
  std::vector<int> drawn_tops_;
  QRgb drawn_bar_ = 0;
  int drawings_ = 0;
};

}  // namespace sonavire::app
