#pragma once

#include <string>
#include <string_view>

namespace velk {

// The text of a binary64 value: the shortest decimal that reads back to the
// same value (two digits also count when one would do), nearest first and
// even last digit on a tie, in plain notation for magnitudes from 1e-3 up to
// below 1e7 and in E notation otherwise. Keeps a final ".0" (12.0, -0.0).
std::string numberText(double value);

// The nearest binary64 to a decimal numeral (digits, optionally a point and
// more digits), ties to even; any number of digits, overflow to infinity.
double parseNumber(std::string_view numeral);

}  // namespace velk
