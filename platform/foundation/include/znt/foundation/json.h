// JSON text of value trees: read through nlohmann/json, written straight from
// the tree (no intermediate JSON tree) in exactly the text nlohmann writes.
//
// Reading keeps the order of object members and the kind of each number
// (integers as 64-bit signed, or unsigned above the signed range; everything
// else as double). Writing accepts null, booleans, numbers, strings, arrays
// and dictionaries with string keys; anything else (bytes, dates, a
// non-finite number...) is an error that names what was found and where. Use
// TFJSONCompatibleObject first to turn an arbitrary tree into a writable one.
//
// Reading refuses text whose arrays and objects nest deeper than kMaxJsonDepth
// levels: lines from outside must not exhaust the stack of the code that
// walks the tree. The platform's Lua values go 50 levels deep.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

enum class JsonStyle { Compact, Pretty };

inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses JSON text. On failure returns nullopt and, when error is given, a
// message with the byte offset of the fault.
[[nodiscard]] std::optional<Value> valueFromJson(std::string_view text, std::string* error = nullptr);

// Writes a tree as JSON text (UTF-8). On failure returns nullopt and, when
// error is given, what could not be written and its path in the tree.
[[nodiscard]] std::optional<std::string> jsonFromValue(const Value& value, JsonStyle style = JsonStyle::Compact,
                                                       std::string* error = nullptr);

}  // namespace znt
