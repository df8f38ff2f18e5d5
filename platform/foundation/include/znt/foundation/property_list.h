// Property lists of value trees, binary and XML. Binary lists are written by
// our own linear writer (the bytes libplist writes, without its quadratic
// search for shared objects) and read straight into the tree; XML lists, and
// binary lists out of the ordinary, go through libplist.
//
// A property list holds booleans, integers, reals, strings, bytes, dates,
// arrays and dictionaries with string keys. Reading detects the format. Keyed
// archive references (UIDs) read as a dictionary {"CF$UID": n}, the same shape
// the XML form spells them in.
//
// Limits of libplist's XML form, kept by both forms (a tree writes in both or
// in neither) and reported as errors rather than written wrong: unsigned
// integers above 2^63 - 1, and dates outside the years 1933 to 2069 (its date
// is 32-bit seconds around 2001). Text must be UTF-8 without NUL characters.
//
// Reading refuses lists whose arrays and dictionaries nest deeper than
// kMaxPropertyListDepth levels (files from outside, such as an app's
// Info.plist, must not exhaust the stack); a list that holds itself is
// refused the same way. The platform's Lua values go 50 levels deep.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

enum class PropertyListFormat { Binary, Xml };

inline constexpr std::size_t kMaxPropertyListDepth = 512;

// Parses a binary or XML property list. On failure returns nullopt and, when
// error is given, why.
[[nodiscard]] std::optional<Value> valueFromPropertyList(std::string_view data, std::string* error = nullptr);

// Writes a tree as a property list. On failure returns nullopt and, when
// error is given, what could not be written and its path in the tree.
[[nodiscard]] std::optional<std::string> propertyListFromValue(const Value& value, PropertyListFormat format,
                                                               std::string* error = nullptr);

}  // namespace znt
