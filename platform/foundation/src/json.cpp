#include "znt/foundation/json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "tree_path.h"

namespace znt {

namespace {

using Json = nlohmann::ordered_json;

Value fromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return Value::null();
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer: return Value(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      // The parser calls every non-negative integer unsigned; only those beyond
      // the signed range stay unsigned.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<std::int64_t>(u));
      return Value(u);
    }
    case Json::value_t::number_float: return Value(j.get<double>());
    case Json::value_t::string: return Value(j.get_ref<const std::string&>());
    case Json::value_t::array: {
      Array a;
      a.reserve(j.size());
      for (const Json& e : j) a.push_back(fromJson(e));
      return a;
    }
    case Json::value_t::object: {
      Dictionary d;
      for (const auto& [k, v] : j.items()) d.set(Value(k), fromJson(v));
      return d;
    }
    default: return Value();  // binary and discarded values: the parser never yields them
  }
}

// The deepest nesting of arrays and objects in JSON text, counting no
// further than limit + 1. Brackets inside strings do not count; malformed
// text is the parser's to refuse.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

struct WriteError {
  std::string what;
  std::string path;
};

bool toJson(const Value& v, Json& out, WriteError& err) {
  switch (v.kind()) {
    case Value::Kind::Null: out = nullptr; return true;
    case Value::Kind::Boolean: out = *v.asBoolean(); return true;
    case Value::Kind::Number: {
      const Number& n = *v.asNumber();
      if (n.isSigned()) {
        out = n.toInt64();
      } else if (n.isUnsigned()) {
        out = n.toUInt64();
      } else if (std::isfinite(n.toDouble())) {
        out = n.toDouble();
      } else {
        err.what = "a non-finite number (" + n.description() + ")";
        return false;
      }
      return true;
    }
    case Value::Kind::String: out = *v.asString(); return true;
    case Value::Kind::Array: {
      out = Json::array();
      auto& elements = out.get_ref<Json::array_t&>();
      elements.reserve(v.asArray()->size());
      std::size_t index = 0;
      for (const Value& e : *v.asArray()) {
        if (!toJson(e, elements.emplace_back(), err)) {
          internal::prependStep(err.path, std::to_string(index));
          return false;
        }
        ++index;
      }
      return true;
    }
    case Value::Kind::Dictionary: {
      out = Json::object();
      // Keys of a Dictionary are already distinct, so entries go straight into
      // the ordered map's storage instead of through its linear key search.
      auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
      members.reserve(v.asDictionary()->size());
      for (const auto& [key, value] : *v.asDictionary()) {
        const std::string* name = key.asString();
        if (!name) {
          err.what = "a dictionary key that is not a string (" + key.description() + ")";
          return false;
        }
        if (!toJson(value, members.emplace_back(*name, Json()).second, err)) {
          internal::prependStep(err.path, *name);
          return false;
        }
      }
      return true;
    }
    case Value::Kind::Absent: err.what = "an absent value"; return false;
    case Value::Kind::Bytes: err.what = "bytes"; return false;
    case Value::Kind::Date: err.what = "a date"; return false;
    case Value::Kind::Url: err.what = "a URL"; return false;
    case Value::Kind::Uuid: err.what = "a UUID"; return false;
    case Value::Kind::Object: err.what = "an object (" + v.description() + ")"; return false;
  }
  return false;
}

}  // namespace

std::optional<Value> valueFromJson(std::string_view text, std::string* error) {
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    if (error) *error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  try {
    return fromJson(Json::parse(text));
  } catch (const Json::exception& e) {
    if (error) *error = std::string("malformed JSON: ") + e.what();
    return std::nullopt;
  }
}

std::optional<std::string> jsonFromValue(const Value& value, JsonStyle style, std::string* error) {
  Json j;
  WriteError err;
  if (!toJson(value, j, err)) {
    if (error) *error = internal::located("cannot write " + err.what + " as JSON", err.path);
    return std::nullopt;
  }
  try {
    return j.dump(style == JsonStyle::Pretty ? 2 : -1);
  } catch (const Json::exception&) {
    // The only failure of dump: a string that is not valid UTF-8.
    if (error) *error = "cannot write text that is not valid UTF-8 as JSON";
    return std::nullopt;
  }
}

}  // namespace znt
