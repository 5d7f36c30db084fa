#pragma once
// Rounding rules the displays share. Pure; any thread; never throw.

namespace sonavire {

// value rounded to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). NaN and infinities come back unchanged. Does not depend on the floating
// point rounding mode.
double RoundHalfEven(double value) noexcept;

}  // namespace sonavire
