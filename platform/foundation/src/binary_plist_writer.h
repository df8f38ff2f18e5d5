// The binary property-list writer ("bplist00").
//
// Linear in the size of the tree: one walk numbers the objects (depth first,
// a dictionary's key before its value), sharing equal scalars through a hash
// table, and one pass writes them with the offset table and the trailer.
// libplist 2.2's writer finds shared objects by a linear search, which makes
// it quadratic in the number of objects.
//
// The bytes are those libplist 2.2 writes for the same tree: the same object
// order, the same sharing (equal strings, keys, integers, reals, dates and
// booleans are written once; keys and strings apart; containers never shared,
// and bytes never either: libplist shares equal bytes only when their
// addresses happen to hash alike, which no other writer can repeat), integers in the fewest of 1, 2, 4 or 8 bytes, reals as 4-byte floats
// when that is exact, text as ASCII or else UTF-16, and reference and offset
// sizes from the object count and the offset table's position. Dates are
// written as the exact seconds the tree holds.

#pragma once

#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt::internal {

// What could not be written, and where (a path in the tree).
struct PropertyListWriteError {
  std::string what;
  std::string path;
};

// Why text cannot be written in a property list (it holds a NUL character, or
// is not UTF-8), or nullptr when it can.
[[nodiscard]] const char* unwritableText(std::string_view text);

// Writes the tree into out; false (out unspecified) with the error set when the
// tree holds what a property list cannot.
[[nodiscard]] bool writeBinaryPropertyList(const Value& value, std::string& out, PropertyListWriteError& error);

}  // namespace znt::internal
