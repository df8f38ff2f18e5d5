#include "znt/shared/value_normalization.h"

#include <cmath>
#include <string>
#include <string_view>

#include "znt/foundation/base64.h"

namespace {

using znt::Value;

enum class Target { Json, PropertyList };

// Bytes as the JSON form's data URL, built in one string.
Value dataUrl(const znt::Bytes& bytes) {
  static constexpr std::string_view kPrefix = "data:application/octet-stream;base64,";
  std::string text;
  text.reserve(kPrefix.size() + (bytes.size() + 2) / 3 * 4);
  text += kPrefix;
  znt::base64Append(bytes, text);
  return text;
}

// The deepest depth whose value survives.
constexpr int kMaxDepth = 16;

Value compatible(const Value& value, int depth, Target target) {
  if (value.isAbsent() || depth > kMaxDepth) return Value();
  switch (value.kind()) {
    case Value::Kind::Array: {
      znt::Array out;
      out.reserve(value.asArray()->size());
      for (const Value& element : *value.asArray()) {
        Value converted = compatible(element, depth + 1, target);
        if (converted) out.push_back(std::move(converted));
      }
      return out;
    }
    case Value::Kind::Dictionary: {
      znt::Dictionary out;
      for (const auto& [key, entry] : *value.asDictionary()) {
        Value converted = compatible(entry, depth + 1, target);
        if (!converted) continue;
        out.set(key.asString() ? key : Value(key.description()), std::move(converted));
      }
      return out;
    }
    case Value::Kind::String:
    case Value::Kind::Boolean:
      return value;
    case Value::Kind::Number:
      if (target == Target::Json && !std::isfinite(value.asNumber()->toDouble())) return Value();
      return value;
    case Value::Kind::Bytes:
      if (target == Target::PropertyList) return value;
      return dataUrl(*value.asBytes());
    case Value::Kind::Date:
      if (target == Target::PropertyList) return value;
      // An infinite or NaN date is no point in time: dropped, as such numbers are.
      if (!std::isfinite(value.asDate()->sinceReferenceDate)) return Value();
      return value.asDate()->utcText();
    case Value::Kind::Null:
      return target == Target::Json ? value : Value();
    case Value::Kind::Url: {
      const znt::Url& url = *value.asUrl();
      return url.isFile ? url.text : url.absoluteString();
    }
    default:
      return Value();
  }
}

}  // namespace

Value TFJSONCompatibleObject(const Value& value) { return compatible(value, 0, Target::Json); }

Value TFPropertyListCompatibleObject(const Value& value) { return compatible(value, 0, Target::PropertyList); }
