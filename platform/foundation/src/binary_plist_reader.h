// The binary property-list reader's value-tree face, for valueFromPropertyList
// (what it takes and leaves to libplist: binary_property_list_reader.h).

#pragma once

#include <optional>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt::internal {

// The tree, or nullopt when the list is not one the reader takes.
[[nodiscard]] std::optional<Value> readBinaryPropertyList(std::string_view data, std::size_t maxDepth);

}  // namespace znt::internal
