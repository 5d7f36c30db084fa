#pragma once
// Bar heights of the spectrum strip. Pure; any thread; only std::bad_alloc escapes.

#include <span>
#include <vector>

namespace sonavire {

// Heights, in pixels from the bottom row, of the yellow bars of a strip width columns
// wide and height rows high. Element x-1 belongs to column x (x = 1..width), which shows
// delivered[x-1]: r = 4*height*v rounded half to even, clamped to 0..height (a negative
// value shows a black column, 0.25 or more a full one). Columns with no delivered value,
// and every column when nothing was delivered, get 0 (black).
// A value whose product is NaN or beyond the 32-bit range stops the pass at its column:
// the result then holds fewer than width heights, and the columns past it keep what they
// showed. width below 1 gives no columns.
std::vector<int> SpectrumColumnHeights(std::span<const float> delivered, int width, int height);

}  // namespace sonavire
