#include "znt/foundation/value.h"

#include <uuid/uuid.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <ostream>

namespace znt {

// ---- Number ---------------------------------------------------------------

namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact as a double
constexpr double kTwo64 = 18446744073709551616.0;

bool isIntegral(double d) { return std::isfinite(d) && std::trunc(d) == d; }

// Mixes a salt into a hash so that values of different families rarely collide.
std::size_t salted(std::size_t h, std::size_t salt) { return h ^ (salt + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

std::int64_t Number::toInt64() const noexcept {
  if (isSigned()) return i_;
  if (isUnsigned()) return static_cast<std::int64_t>(u_);
  if (std::isnan(d_)) return 0;
  if (d_ <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
  if (d_ >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(d_);
}

std::uint64_t Number::toUInt64() const noexcept {
  if (isUnsigned()) return u_;
  if (isSigned()) return static_cast<std::uint64_t>(i_);
  if (std::isnan(d_) || d_ <= 0) return d_ <= -1 ? static_cast<std::uint64_t>(toInt64()) : 0;
  if (d_ >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d_);
}

double Number::toDouble() const noexcept {
  if (isSigned()) return static_cast<double>(i_);
  if (isUnsigned()) return static_cast<double>(u_);
  return d_;
}

bool operator==(const Number& a, const Number& b) noexcept {
  if (a.isFloatingPoint() && b.isFloatingPoint()) {
    return a.d_ == b.d_ || (std::isnan(a.d_) && std::isnan(b.d_));
  }
  if (a.isFloatingPoint() || b.isFloatingPoint()) {
    const Number& f = a.isFloatingPoint() ? a : b;
    const Number& n = a.isFloatingPoint() ? b : a;
    if (!isIntegral(f.d_)) return false;
    if (n.isSigned()) return f.d_ >= -kTwo63 && f.d_ < kTwo63 && static_cast<std::int64_t>(f.d_) == n.i_;
    return f.d_ >= 0 && f.d_ < kTwo64 && static_cast<std::uint64_t>(f.d_) == n.u_;
  }
  if (a.isSigned() == b.isSigned()) return a.isSigned() ? a.i_ == b.i_ : a.u_ == b.u_;
  const Number& s = a.isSigned() ? a : b;
  const Number& u = a.isSigned() ? b : a;
  return s.i_ >= 0 && static_cast<std::uint64_t>(s.i_) == u.u_;
}

std::size_t Number::hash() const noexcept {
  // Equal numbers must hash alike whatever their kind, so every integral value
  // hashes through its exact integer.
  constexpr std::size_t kBigUnsigned = 1, kFraction = 2, kNaN = 3;
  if (isSigned()) return std::hash<std::int64_t>{}(i_);
  if (isUnsigned()) {
    if (u_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::hash<std::int64_t>{}(static_cast<std::int64_t>(u_));
    }
    return salted(std::hash<std::uint64_t>{}(u_), kBigUnsigned);
  }
  if (std::isnan(d_)) return salted(0, kNaN);
  if (isIntegral(d_) && d_ >= -kTwo63 && d_ < kTwo63) return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d_));
  if (isIntegral(d_) && d_ >= 0 && d_ < kTwo64) {
    return salted(std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(d_)), kBigUnsigned);
  }
  return salted(std::hash<double>{}(d_), kFraction);
}

std::string Number::description() const {
  char buf[64];
  std::to_chars_result r;
  if (isSigned()) {
    r = std::to_chars(buf, buf + sizeof buf, i_);
  } else if (isUnsigned()) {
    r = std::to_chars(buf, buf + sizeof buf, u_);
  } else if (kind_ == Kind::Float) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d_));
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d_);
  }
  return std::string(buf, r.ptr);
}

// ---- Date, Url, Uuid ------------------------------------------------------

namespace {

// Calendar fields of a date in UTC, whole seconds rounded toward the past.
bool utcFields(const Date& date, std::tm& out) {
  const double seconds = std::floor(date.unixTime());
  if (!std::isfinite(seconds) || seconds < -6.7e10 || seconds > 2.5e11) return false;  // beyond gmtime's years
  const auto t = static_cast<std::time_t>(seconds);
  return gmtime_r(&t, &out) != nullptr;
}

std::string formatDate(const Date& date, const char* format) {
  std::tm tm{};
  if (!utcFields(date, tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

}  // namespace

std::string Date::utcText() const { return formatDate(*this, "%04d-%02d-%02dT%02d:%02d:%02dZ"); }

std::string Url::absoluteString() const {
  if (!isFile) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : text) {
    const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Uuid Uuid::random() {
  Uuid u;
  uuid_generate_random(u.bytes.data());
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  const std::string zeroTerminated(text);
  Uuid u;
  if (uuid_parse(zeroTerminated.c_str(), u.bytes.data()) != 0) return std::nullopt;
  return u;
}

std::string Uuid::text() const {
  char buf[37];
  uuid_unparse_upper(bytes.data(), buf);
  return buf;
}

// ---- Dictionary -----------------------------------------------------------

namespace {
// Below this size a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 16;
}  // namespace

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& [k, v] : entries) set(k, v);
}

std::ptrdiff_t Dictionary::indexOf(const Value& key) const {
  if (buckets_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  for (std::uint32_t i : buckets_[key.hash() % buckets_.size()]) {
    if (entries_[i].first == key) return i;
  }
  return -1;
}

void Dictionary::rebuildIndex() {
  buckets_.clear();
  if (entries_.size() <= kIndexThreshold) return;
  buckets_.resize(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    buckets_[entries_[i].first.hash() % buckets_.size()].push_back(static_cast<std::uint32_t>(i));
  }
}

const Value* Dictionary::find(const Value& key) const {
  const auto i = indexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::find(const Value& key) {
  const auto i = indexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

void Dictionary::set(Value key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (entries_.size() > buckets_.size()) {
    rebuildIndex();  // grows geometrically, so insertion stays amortised constant
  } else if (!buckets_.empty()) {
    const auto i = static_cast<std::uint32_t>(entries_.size() - 1);
    buckets_[entries_[i].first.hash() % buckets_.size()].push_back(i);
  }
}

bool Dictionary::erase(const Value& key) {
  const auto i = indexOf(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  rebuildIndex();
  return true;
}

void Dictionary::clear() {
  entries_.clear();
  buckets_.clear();
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const Value* other = b.find(k);
    if (!other || !(*other == v)) return false;
  }
  return true;
}

// ---- Value ----------------------------------------------------------------

namespace {

// Booleans take part in number equality, as 0 and 1.
std::optional<Number> numericView(const Value& v) {
  if (const bool* b = v.asBoolean()) return Number(static_cast<std::int64_t>(*b));
  if (const Number* n = v.asNumber()) return *n;
  return std::nullopt;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) {
    const auto na = numericView(a), nb = numericView(b);
    return na && nb && *na == *nb;
  }
  if (a.kind() == Value::Kind::Object) return a.asObject() == b.asObject();
  return a.v_ == b.v_;
}

const Value* Value::operator[](std::string_view key) const {
  const Dictionary* d = asDictionary();
  return d ? d->find(Value(key)) : nullptr;
}

std::size_t Value::hash() const noexcept {
  if (auto n = numericView(*this)) return n->hash();
  const auto salt = static_cast<std::size_t>(kind());
  switch (kind()) {
    case Kind::String:
      return salted(std::hash<std::string>{}(*asString()), salt);
    case Kind::Bytes:
      return salted(std::hash<std::string_view>{}(std::string_view(
                        reinterpret_cast<const char*>(asBytes()->data()), asBytes()->size())),
                    salt);
    case Kind::Date:
      return salted(std::hash<double>{}(asDate()->sinceReferenceDate), salt);
    case Kind::Url:
      return salted(std::hash<std::string>{}(asUrl()->text), salt + asUrl()->isFile);
    case Kind::Uuid:
      return salted(std::hash<std::string_view>{}(std::string_view(
                        reinterpret_cast<const char*>(asUuid()->bytes.data()), asUuid()->bytes.size())),
                    salt);
    case Kind::Array:
    case Kind::Dictionary:
      // Containers hash by count alone, like the platform: cheap, and stable
      // whatever the order of a dictionary's entries.
      return salted(kind() == Kind::Array ? asArray()->size() : asDictionary()->size(), salt);
    case Kind::Object:
      return salted(std::hash<const void*>{}(asObject()), salt);
    default:
      return salt;
  }
}

namespace {

bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '_' || c == '$' || c == '.' || c == '/' || c == ':' || c == '-')) return true;
  }
  return false;
}

void describe(const Value& v, int indent, bool nested, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
  const std::string innerPad = pad + "    ";
  switch (v.kind()) {
    case Value::Kind::Absent: out += "(null)"; break;
    case Value::Kind::Null: out += "<null>"; break;
    case Value::Kind::Boolean: out += *v.asBoolean() ? "1" : "0"; break;
    case Value::Kind::Number: out += v.asNumber()->description(); break;
    case Value::Kind::String: {
      const std::string& s = *v.asString();
      if (!nested || !needsQuotes(s)) {
        out += s;
        break;
      }
      out += '"';
      for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      break;
    }
    case Value::Kind::Bytes: {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "{length = " + std::to_string(v.asBytes()->size()) + ", bytes = 0x";
      for (std::uint8_t b : *v.asBytes()) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      out += '}';
      break;
    }
    case Value::Kind::Date: out += formatDate(*v.asDate(), "%04d-%02d-%02d %02d:%02d:%02d +0000"); break;
    case Value::Kind::Url: out += v.asUrl()->absoluteString(); break;
    case Value::Kind::Uuid: out += v.asUuid()->text(); break;
    case Value::Kind::Array: {
      out += "(\n";
      const Array& a = *v.asArray();
      for (std::size_t i = 0; i < a.size(); ++i) {
        out += innerPad;
        describe(a[i], indent + 1, true, out);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case Value::Kind::Dictionary: {
      out += "{\n";
      for (const auto& [key, value] : *v.asDictionary()) {
        out += innerPad;
        describe(key, indent + 1, true, out);
        out += " = ";
        describe(value, indent + 1, true, out);
        out += ";\n";
      }
      out += pad + "}";
      break;
    }
    case Value::Kind::Object: out += v.asObject()->description(); break;
  }
}

}  // namespace

std::string Value::description() const {
  std::string out;
  describe(*this, 0, false, out);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.description(); }

}  // namespace znt
