// The binary property-list reader: "bplist00" bytes straight into a value
// tree.
//
// libplist parses fast, but its nodes then have to be walked and copied into
// the value tree, which costs several times the parse. This reader builds the
// tree directly, for the lists that writers produce: booleans, integers of 1,
// 2, 4 or 8 bytes, 4- and 8-byte reals, dates (their exact seconds), bytes,
// ASCII and UTF-16 text, keyed-archive references ({"CF$UID": n}), arrays, and
// dictionaries with text keys, nested at most kMaxPropertyListDepth levels.
//
// Anything else (sets, 16-byte integers, null or fill objects, text that is
// not well-formed UTF-16, keys that are not text, references or lengths that
// point outside the list, deeper nesting, a list that holds itself, or shared
// containers that would expand beyond one object per byte of the list) is
// not read here: the caller hands such lists to libplist, whose reading of
// them, odd cases and errors included, stays as it was.

#pragma once

#include <optional>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt::internal {

// The tree, or nullopt when the list is not one this reader takes.
[[nodiscard]] std::optional<Value> readBinaryPropertyList(std::string_view data, std::size_t maxDepth);

}  // namespace znt::internal
