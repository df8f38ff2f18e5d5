// Comparing value trees in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "znt/foundation/json.h"
#include "znt/foundation/value.h"

namespace znt::testing {

// The value a JSON text of a test stands for. A text that is not JSON fails
// the test and stands for no value.
[[nodiscard]] inline Value json(std::string_view text) {
  std::string error;
  auto value = valueFromJson(text, &error);
  if (!value) ADD_FAILURE() << "not JSON (" << error << "): " << text;
  return value ? *std::move(value) : Value();
}

// Equality that also tells number storage kinds apart, at every level (the
// platform's own equality calls the 8-bit 7, the 64-bit 7 and 7.0 equal).
[[nodiscard]] inline bool sameTree(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (const Number* n = a.asNumber()) return n->kind() == b.asNumber()->kind() && *n == *b.asNumber();
  if (const Array* x = a.asArray()) {
    const Array& y = *b.asArray();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!sameTree((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const Dictionary* x = a.asDictionary()) {
    const Dictionary& y = *b.asDictionary();
    if (x->size() != y.size()) return false;
    for (const auto& [key, value] : *x) {
      const Value* other = y.find(key);
      if (!other || !sameTree(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace znt::testing
