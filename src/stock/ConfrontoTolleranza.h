#pragma once
// Comparison of stock quantities that forgives the rounding noise of sums of
// doubles: two values are equal when they differ by no more than the larger
// of 1e-12 and 1e-12 times the smaller of their magnitudes (so against zero,
// by no more than 1e-12). Less and greater mean less or greater and not equal.
// The management system compares quantities this way where a sign decides a
// result (negative opening stock, a quantity to divide by); other comparisons
// of the recalculation are exact.

namespace corvan {

// -1 when a < b, 0 when equal within the tolerance, 1 when a > b.
int ConfrontaConTolleranza(double a, double b);

inline bool UgualeConTolleranza(double a, double b) { return ConfrontaConTolleranza(a, b) == 0; }

}  // namespace corvan
