#include "znt/foundation/property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "binary_plist_reader.h"
#include "binary_plist_writer.h"
#include "plist_structure.h"
#include "tree_path.h"

namespace znt {

namespace {

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---- reading --------------------------------------------------------------

// Nesting deeper than this is refused before libplist parses it: its binary
// parser and its tree's free recurse once per level.
constexpr std::size_t kMaxReadDepth = kMaxPropertyListDepth;

// The exact dates of a binary list, in the order fromPlist meets them.
struct ExactDates {
  std::vector<double> inOrder;
  std::size_t next = 0;
};

// The date libplist hands over, corrected from the exact one where they
// agree: its whole seconds toward zero and the fraction's magnitude lose the
// sign of a date between -1 s and 0 s.
double readDate(plist_t node, ExactDates* exact) {
  std::int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  const double split = sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6;
  if (!exact || exact->next >= exact->inOrder.size()) return split;
  const double t = exact->inOrder[exact->next++];
  const bool same = std::fabs(t - split) <= 1e-6 || (sec == 0 && std::fabs(t + split) <= 1e-6);
  return same ? t : split;
}

Value fromPlist(plist_t node, ExactDates* exact) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      // The library hands every integer over as 64 bits; the files store them
      // signed, so this is the value's two's complement.
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return Value(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const auto* p = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
      return Value(Bytes(p, p + length));
    }
    case PLIST_DATE: return Value(Date{readDate(node, exact)});
    case PLIST_ARRAY: {
      // Walked with an iterator: the library finds an element by index by
      // counting from the first, which makes an index loop quadratic.
      Array a;
      a.reserve(plist_array_get_size(node));
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        a.push_back(fromPlist(item, exact));
      }
      std::free(it);
      return a;
    }
    case PLIST_DICT: {
      Dictionary d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        d.set(Value(key ? key : ""), fromPlist(item, exact));
        std::free(key);
      }
      std::free(it);
      return d;
    }
    case PLIST_UID: {
      std::uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      return Dictionary{{"CF$UID", static_cast<std::int64_t>(uid)}};
    }
    default: return Value::null();
  }
}

// ---- writing --------------------------------------------------------------

using WriteError = internal::PropertyListWriteError;

// Dates the library can write: 32-bit seconds around the reference date.
constexpr double kMinDate = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxDate = std::numeric_limits<std::int32_t>::max();

plist_t toPlist(const Value& v, WriteError& err) {
  switch (v.kind()) {
    case Value::Kind::Boolean: return plist_new_bool(*v.asBoolean());
    case Value::Kind::Number: {
      const Number& n = *v.asNumber();
      if (n.isFloatingPoint()) return plist_new_real(n.toDouble());
      if (n.isUnsigned() && n.toUInt64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        err.what = "an unsigned integer above 2^63 - 1 (" + n.description() + ")";
        return nullptr;
      }
      return plist_new_uint(static_cast<std::uint64_t>(n.toInt64()));
    }
    case Value::Kind::String: {
      const std::string& s = *v.asString();
      if (const char* problem = internal::unwritableText(s)) {
        err.what = problem;
        return nullptr;
      }
      return plist_new_string(s.c_str());
    }
    case Value::Kind::Bytes: {
      const Bytes& b = *v.asBytes();
      return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Value::Kind::Date: {
      const double t = v.asDate()->sinceReferenceDate;
      double sec = std::floor(t);
      if (!(sec >= kMinDate && sec <= kMaxDate)) {
        err.what = "a date outside the years 1933 to 2069 (" + v.description() + ")";
        return nullptr;
      }
      auto usec = static_cast<std::int32_t>(std::lround((t - sec) * 1e6));
      if (usec == 1000000) {
        usec = 0;
        sec += 1;
      }
      return plist_new_date(static_cast<std::int32_t>(sec), usec);
    }
    case Value::Kind::Array: {
      PlistPtr array(plist_new_array());
      std::size_t index = 0;
      for (const Value& e : *v.asArray()) {
        plist_t item = toPlist(e, err);
        if (!item) {
          internal::prependStep(err.path, std::to_string(index));
          return nullptr;
        }
        plist_array_append_item(array.get(), item);
        ++index;
      }
      return array.release();
    }
    case Value::Kind::Dictionary: {
      PlistPtr dict(plist_new_dict());
      for (const auto& [key, value] : *v.asDictionary()) {
        const std::string* name = key.asString();
        if (!name) {
          err.what = "a dictionary key that is not a string (" + key.description() + ")";
          return nullptr;
        }
        plist_t item = toPlist(value, err);
        if (!item) {
          internal::prependStep(err.path, *name);
          return nullptr;
        }
        if (const char* problem = internal::unwritableText(*name)) {
          plist_free(item);
          err.what = problem;
          return nullptr;
        }
        plist_dict_set_item(dict.get(), name->c_str(), item);
      }
      return dict.release();
    }
    case Value::Kind::Absent: err.what = "an absent value"; return nullptr;
    case Value::Kind::Null: err.what = "null"; return nullptr;
    case Value::Kind::Url: err.what = "a URL"; return nullptr;
    case Value::Kind::Uuid: err.what = "a UUID"; return nullptr;
    case Value::Kind::Object: err.what = "an object (" + v.description() + ")"; return nullptr;
  }
  return nullptr;
}

}  // namespace

std::optional<Value> valueFromPropertyList(std::string_view data, std::string* error) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    if (error) *error = "property list larger than 4 GiB";
    return std::nullopt;
  }
  // Binary lists as writers make them are read straight into the tree;
  // anything out of the ordinary goes through libplist below, as ever.
  if (auto tree = internal::readBinaryPropertyList(data, kMaxReadDepth)) return tree;
  const auto binary = internal::BinaryPropertyList::open(data);
  const std::size_t depth =
      binary ? binary->depth(kMaxReadDepth) : internal::xmlPropertyListDepth(data, kMaxReadDepth);
  if (depth > kMaxReadDepth) {
    if (error) *error = "property list nested deeper than " + std::to_string(kMaxReadDepth) + " levels";
    return std::nullopt;
  }
  if (binary && binary->hasKeyWithNul()) {
    if (error) *error = "property list with a NUL character in a dictionary key";
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  if (!root) {
    if (error) *error = "malformed property list";
    return std::nullopt;
  }
  PlistPtr owner(root);
  // Only a list that holds such a date pays for the walk.
  std::optional<ExactDates> exact;
  if (binary && binary->hasDateBetween(-1, 0)) {
    if (auto dates = binary->datesInOrder(std::size_t{1} << 24)) exact = ExactDates{std::move(*dates)};
  }
  return fromPlist(root, exact ? &*exact : nullptr);
}

std::optional<std::string> propertyListFromValue(const Value& value, PropertyListFormat format, std::string* error) {
  WriteError err;
  if (format == PropertyListFormat::Binary) {
    std::string data;
    if (!internal::writeBinaryPropertyList(value, data, err)) {
      if (error) *error = internal::located("cannot write " + err.what + " in a property list", err.path);
      return std::nullopt;
    }
    return data;
  }
  PlistPtr root(toPlist(value, err));
  if (!root) {
    if (error) *error = internal::located("cannot write " + err.what + " in a property list", err.path);
    return std::nullopt;
  }
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &out, &length);
  if (!out) {
    if (error) *error = "the property list writer failed";
    return std::nullopt;
  }
  std::string text(out, length);
  plist_to_xml_free(out);
  return text;
}

}  // namespace znt
