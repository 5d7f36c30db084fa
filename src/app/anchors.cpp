/*
 * Computes where child widgets belong when their parent is resized, one axis at a time.
 * AnchorLayout records each child's design rectangle and edges in Place, and Apply recomputes
 * every position from that record, not from the child's current geometry, so rounding never builds
 * up over repeated resizes.
 */
#include "app/anchors.h"

#include <algorithm>

namespace sonavire::app {
namespace {

// One axis of AnchoredRect: start and length of the child inside a parent of length
// parent (design_parent at design time).
void AnchorAxis(int design_start, int design_length, int design_parent, int parent, bool near_edge,
                bool far_edge, int& start, int& length) {
  const int growth = parent - design_parent;
  if (near_edge && far_edge) {
    start = design_start;
    length = design_length + growth;
  } else if (far_edge) {
    start = design_start + growth;
    length = design_length;
  } else if (near_edge) {
    start = design_start;
    length = design_length;
  } else {
    // Neither edge: the centre keeps its share of the parent.
    const double centre = design_start + design_length / 2.0;
    // With design_parent 400, a child at 60 of length 80 has its centre at 100, a share of 0.25; a
    // parent of 600 puts it at 150 - 40 = 110. A design_parent of 0 gives share 0 instead of a
    // division by zero.
    const double share = design_parent > 0 ? centre / design_parent : 0.0;
    start = static_cast<int>(share * parent - design_length / 2.0);
    length = design_length;
  }
  length = std::max(length, 0);
}

}  // namespace

QRect AnchoredRect(const QRect& design_rect, const QSize& design_parent, const QSize& parent_size,
                   const Anchors& anchors) {
  int left = 0, width = 0, top = 0, height = 0;
  AnchorAxis(design_rect.left(), design_rect.width(), design_parent.width(), parent_size.width(),
             anchors.left, anchors.right, left, width);
  AnchorAxis(design_rect.top(), design_rect.height(), design_parent.height(), parent_size.height(),
             anchors.top, anchors.bottom, top, height);
  return QRect(left, top, width, height);
}

void AnchorLayout::Place(QWidget* child, const QRect& design_rect, const Anchors& anchors) {
  child->setGeometry(design_rect);
  entries_.push_back(Entry{child, design_rect, anchors});
}

void AnchorLayout::Apply(const QSize& parent_size) const {
  for (const Entry& entry : entries_) {
    // The QPointer turns null once the widget is destroyed, so its entry may outlive it.
    if (entry.child)
      entry.child->setGeometry(AnchoredRect(entry.design_rect, design_parent_, parent_size, entry.anchors));
  }
}

QRect DockedBottomRect(int height, const QSize& parent_size) {
  return QRect(0, parent_size.height() - height, std::max(parent_size.width(), 0), height);
}

}  // namespace sonavire::app
