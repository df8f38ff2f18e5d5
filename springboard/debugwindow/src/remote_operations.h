// The overlay operations that clients forward to the server: their
// "selector" texts, message kinds, send kinds and parameter types.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt::debugwindow {

inline constexpr char kOneWayMessage[] = "OneWayMessage";
inline constexpr char kTwoWayMessage[] = "TwoWayMessage";

enum class Parameter {
  Text,        // a string
  Number,      // any number
  Flag,        // a boolean (or a number, read as a truth value)
  Point,       // an array of two numbers
  Dictionary,  // a dictionary
};

enum class Send { Lenient, Strict };

struct RemoteOperation {
  std::string_view selector;
  bool twoWay;
  Send send;
  std::span<const Parameter> parameters;
};

// The operation whose private form has this selector; nullptr for any other
// text, so that nothing outside the table is ever executed.
[[nodiscard]] const RemoteOperation* remoteOperation(std::string_view selector);

// The arguments of a request laid out for the operation: one value per
// parameter, null where the request ended early. nullopt when the request
// has more arguments than the operation has parameters, or an argument of
// the wrong type (null fits every parameter).
[[nodiscard]] std::optional<Array> checkedArguments(const RemoteOperation& operation, const Value& arguments);

}  // namespace znt::debugwindow
