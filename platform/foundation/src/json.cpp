#include "znt/foundation/json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "tree_path.h"
#include "znt/foundation/utf8.h"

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

// About the length of a tree's JSON text, from above unless strings need
// escapes: reserving it spares the text a chain of ever larger copies (and,
// past the allocator's mapping threshold, the page faults of each).
std::size_t estimatedLength(const Value& v, int indent, std::size_t depth) {
  const std::size_t line = indent < 0 ? 1 : 1 + (depth + 1) * static_cast<std::size_t>(indent) + 1;
  switch (v.kind()) {
    case Value::Kind::String: return v.asString()->size() + 2;
    case Value::Kind::Number: return 24;
    case Value::Kind::Array: {
      std::size_t n = 2 + line;
      for (const Value& e : *v.asArray()) n += line + estimatedLength(e, indent, depth + 1);
      return n;
    }
    case Value::Kind::Dictionary: {
      std::size_t n = 2 + line;
      for (const auto& [key, value] : *v.asDictionary()) {
        const std::string* name = key.asString();
        n += line + (name ? name->size() : 0) + 4 + estimatedLength(value, indent, depth + 1);
      }
      return n;
    }
    default: return 5;
  }
}

// Writes JSON text straight from the tree, byte for byte what nlohmann's
// dump() writes for the same content (its number text, its escapes, its
// indentation), without building its tree first.
class JsonWriter {
 public:
  JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

  // False on a value JSON cannot hold, with `what` and `path` set.
  bool write(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Null: out_ += "null"; return true;
      case Value::Kind::Boolean: out_ += *v.asBoolean() ? "true" : "false"; return true;
      case Value::Kind::Number: return writeNumber(*v.asNumber());
      case Value::Kind::String: writeString(*v.asString()); return true;
      case Value::Kind::Array: return writeArray(*v.asArray(), depth);
      case Value::Kind::Dictionary: return writeDictionary(*v.asDictionary(), depth);
      case Value::Kind::Absent: what = "an absent value"; return false;
      case Value::Kind::Bytes: what = "bytes"; return false;
      case Value::Kind::Date: what = "a date"; return false;
      case Value::Kind::Url: what = "a URL"; return false;
      case Value::Kind::Uuid: what = "a UUID"; return false;
      case Value::Kind::Object: what = "an object (" + v.description() + ")"; return false;
    }
    return false;
  }

  std::string what;
  std::string path;
  // Text that is not UTF-8 was met (and written as is). Reported only when
  // nothing else failed, as the tree-then-dump writer did.
  bool badText = false;

 private:
  bool writeNumber(const Number& n) {
    char buffer[64];
    char* end;
    if (n.isSigned()) {
      end = std::to_chars(buffer, buffer + sizeof buffer, n.toInt64()).ptr;
    } else if (n.isUnsigned()) {
      end = std::to_chars(buffer, buffer + sizeof buffer, n.toUInt64()).ptr;
    } else if (std::isfinite(n.toDouble())) {
      end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, n.toDouble());
    } else {
      what = "a non-finite number (" + n.description() + ")";
      return false;
    }
    out_.append(buffer, end);
    return true;
  }

  void writeString(std::string_view s) {
    if (!badText && !isValidUtf8(s)) badText = true;
    out_ += '"';
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
      const char* run = p;
      while (p < end && !needsEscape(static_cast<unsigned char>(*p))) ++p;
      out_.append(run, p);
      if (p == end) break;
      const auto c = static_cast<unsigned char>(*p++);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out_.append(escape, sizeof escape);
        }
      }
    }
    out_ += '"';
  }

  static bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

  bool writeArray(const Array& a, int depth) {
    if (a.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    std::size_t index = 0;
    for (const Value& e : a) {
      if (index > 0) out_ += ',';
      newLine(depth + 1);
      if (!write(e, depth + 1)) {
        internal::prependStep(path, std::to_string(index));
        return false;
      }
      ++index;
    }
    newLine(depth);
    out_ += ']';
    return true;
  }

  bool writeDictionary(const Dictionary& d, int depth) {
    if (d.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : d) {
      const std::string* name = key.asString();
      if (!name) {
        what = "a dictionary key that is not a string (" + key.description() + ")";
        return false;
      }
      if (!first) out_ += ',';
      first = false;
      newLine(depth + 1);
      writeString(*name);
      out_ += indent_ >= 0 ? ": " : ":";
      if (!write(value, depth + 1)) {
        internal::prependStep(path, *name);
        return false;
      }
    }
    newLine(depth);
    out_ += '}';
    return true;
  }

  // In the pretty form, a line feed and the indentation of `depth`.
  void newLine(int depth) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth * indent_), ' ');
  }

  std::string& out_;
  int indent_;  // -1: compact
};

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
  const int indent = style == JsonStyle::Pretty ? 2 : -1;
  std::string text;
  text.reserve(estimatedLength(value, indent, 0));
  JsonWriter writer(text, indent);
  if (!writer.write(value, 0)) {
    if (error) *error = internal::located("cannot write " + writer.what + " as JSON", writer.path);
    return std::nullopt;
  }
  if (writer.badText) {
    if (error) *error = "cannot write text that is not valid UTF-8 as JSON";
    return std::nullopt;
  }
  return text;
}

}  // namespace znt
