#pragma once
// Decimal texts of numbers, shared by the JSON writer, the readers' descriptions
// and the row texts.

#include <cstdint>
#include <string>

namespace pellorin::records {

void append_int(int64_t n, std::string& out);
void append_uint(uint64_t n, std::string& out);

// The shortest form of a float: the fewest significant digits that read back as
// the same double. From 1e-5 up to (not including) 1e16 it is written in plain
// decimal with at least one digit after the point (3.0, 100.0, -0.0, 0.0001);
// outside that it is written as mantissa "e" exponent, with a point only where
// the mantissa has more than one digit and no "+" (1e16, 1.5e-7, -2.5e300).
// NaN and the infinities are "NaN", "inf" and "-inf".
void append_float_text(double x, std::string& out);

}  // namespace pellorin::records
