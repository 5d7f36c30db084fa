#pragma once
// Edge anchoring of a window's direct children: each child keeps the distance to the
// parent's edges it is anchored to, the way the window was designed. UI thread only.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace sonavire::app {

// Which edges of the parent a child keeps its distance to.
struct Anchors {
  bool left = true;
  bool top = true;
  bool right = false;
  bool bottom = false;
};

inline constexpr Anchors kAnchorLeftTop{true, true, false, false};
inline constexpr Anchors kAnchorAll{true, true, true, true};

// Where a child designed at design_rect inside a parent of design_parent belongs inside a
// parent of parent_size:
// - anchored left and right: the width grows and shrinks with the parent;
// - anchored right only: it moves with the right edge at its design width;
// - anchored left only: it stays where it is;
// - anchored to neither: it keeps its centre at the same fraction of the parent's width;
// the same for top and bottom. Width and height never go below 0. Pure.
QRect AnchoredRect(const QRect& design_rect, const QSize& design_parent, const QSize& parent_size,
                   const Anchors& anchors);

// The anchored children of one parent, with their design rectangles.
class AnchorLayout {
 public:
  explicit AnchorLayout(QSize design_parent) : design_parent_(design_parent) {}

  // Places child at design_rect (for the design size) and keeps it anchored from now on.
  void Place(QWidget* child, const QRect& design_rect, const Anchors& anchors);
  // Moves every child to where parent_size puts it.
  void Apply(const QSize& parent_size) const;

 private:
  struct Entry {
    QPointer<QWidget> child;
    QRect design_rect;
    Anchors anchors;
  };
  QSize design_parent_;
  std::vector<Entry> entries_;
};

// A child docked to the parent's bottom edge across its whole width, height kept.
QRect DockedBottomRect(int height, const QSize& parent_size);

}  // namespace sonavire::app
