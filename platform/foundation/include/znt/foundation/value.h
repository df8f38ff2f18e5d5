// The value tree: one C++ type for the platform's objects.
//
// A `Value` is absent, null, a boolean, a number (remembering how it was
// stored), a UTF-8 string, bytes, a date, a URL, a UUID, an array, a
// dictionary, or an opaque other object. Values are plain C++ values: copying
// one copies the tree, and nothing is shared but opaque objects.
//
// Equality is the platform's: numbers compare by value whatever their storage
// (5 == 5.0, and true == 1 since a boolean is a number), strings byte for byte,
// dates by instant, URLs by text, containers element by element, and opaque
// objects by identity. `Dictionary` uses that equality for its keys, so the
// number 5 and 5.0 are one key while the number 1 and the text "1" are two; it
// enumerates in insertion order.

#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace znt {

class Value;

// A number and the storage it came with.
class Number {
 public:
  enum class Kind : std::uint8_t { Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Float, Double };

  template <typename T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  constexpr Number(T v) noexcept {  // NOLINT(google-explicit-constructor): numbers convert implicitly
    if constexpr (std::is_floating_point_v<T>) {
      kind_ = sizeof(T) == sizeof(float) ? Kind::Float : Kind::Double;
      d_ = static_cast<double>(v);
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = sizeof(T) == 1 ? Kind::Int8 : sizeof(T) == 2 ? Kind::Int16 : sizeof(T) == 4 ? Kind::Int32 : Kind::Int64;
      i_ = v;
    } else {
      kind_ = sizeof(T) == 1   ? Kind::UInt8
              : sizeof(T) == 2 ? Kind::UInt16
              : sizeof(T) == 4 ? Kind::UInt32
                               : Kind::UInt64;
      u_ = v;
    }
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool isFloatingPoint() const noexcept { return kind_ == Kind::Float || kind_ == Kind::Double; }
  [[nodiscard]] bool isSigned() const noexcept { return kind_ <= Kind::Int64; }
  [[nodiscard]] bool isUnsigned() const noexcept { return kind_ >= Kind::UInt8 && kind_ <= Kind::UInt64; }

  // Conversions as C casts would do them (floating values truncate toward zero
  // and saturate at the ends of the integer range; NaN gives 0).
  [[nodiscard]] std::int64_t toInt64() const noexcept;
  [[nodiscard]] std::uint64_t toUInt64() const noexcept;
  [[nodiscard]] double toDouble() const noexcept;

  // Value equality across kinds, exact (no rounding through double).
  friend bool operator==(const Number& a, const Number& b) noexcept;
  [[nodiscard]] std::size_t hash() const noexcept;

  // The platform's text of the number: integers in decimal, floating values
  // in their shortest round-trip form ("7", "-3", "0.1", "1e+100", "nan").
  [[nodiscard]] std::string description() const;

 private:
  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
  };
};

// The null singleton that stands for a missing value inside containers.
struct Null {
  friend bool operator==(Null, Null) noexcept { return true; }
};

// Raw bytes.
using Bytes = std::vector<std::uint8_t>;

// A point in time: seconds since 2001-01-01 00:00:00 UTC, the platform's
// reference date.
struct Date {
  double sinceReferenceDate = 0;

  static constexpr double kUnixOffset = 978307200.0;  // 1970-01-01 to 2001-01-01, in seconds
  static Date fromUnix(double secondsSince1970) { return Date{secondsSince1970 - kUnixOffset}; }
  [[nodiscard]] double unixTime() const { return sinceReferenceDate + kUnixOffset; }

  // "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC, whole seconds rounded toward the past,
  // for every finite date: the proleptic Gregorian calendar, years 0 to 9999
  // in four digits and any other year (astronomical: 0 is 1 BC) with its sign
  // and at least six digits, ISO 8601's expanded form ("+010000-01-01T...",
  // "-000001-12-31T..."). Empty for an infinite or NaN date, which is no
  // point in time.
  [[nodiscard]] std::string utcText() const;

  friend bool operator==(const Date&, const Date&) = default;
};

// A URL: a file URL holding a file-system path, or any other URL holding its
// absolute text.
struct Url {
  std::string text;
  bool isFile = false;

  static Url file(std::string path) { return Url{std::move(path), true}; }
  static Url absolute(std::string text) { return Url{std::move(text), false}; }

  // The absolute text: "file://" plus the percent-encoded path for file URLs.
  [[nodiscard]] std::string absoluteString() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// A 128-bit universally unique identifier.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid random();
  // Canonical text in either case; nullopt when malformed.
  static std::optional<Uuid> parse(std::string_view text);
  // Canonical upper-case text, as the platform prints it.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// An object the value tree carries but cannot look into. Compared by identity.
class Object {
 public:
  virtual ~Object() = default;
  [[nodiscard]] virtual std::string description() const = 0;
};

using Array = std::vector<Value>;

// Keys and values in insertion order; keys compared with the platform's
// equality (see the top of this file).
class Dictionary {
 public:
  using Entry = std::pair<Value, Value>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }

  // The value stored under key, or nullptr.
  [[nodiscard]] const Value* find(const Value& key) const;
  [[nodiscard]] Value* find(const Value& key);
  [[nodiscard]] bool contains(const Value& key) const { return find(key) != nullptr; }

  // Stores value under key. An equal key already present keeps its place and
  // its original key object, and gets the new value.
  void set(Value key, Value value);
  // Room for n entries, for a reader that knows how many come.
  void reserve(std::size_t n) { entries_.reserve(n); }
  // Removes the entry under key; returns whether there was one.
  bool erase(const Value& key);
  void clear();

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  [[nodiscard]] std::ptrdiff_t indexOf(const Value& key) const;
  void rebuildIndex();

  std::vector<Entry> entries_;
  // Only for larger dictionaries: key hash -> position in entries_.
  std::vector<std::vector<std::uint32_t>> buckets_;
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    Absent, Null, Boolean, Number, String, Bytes, Date, Url, Uuid, Array, Dictionary, Object
  };

  Value() noexcept = default;  // absent
  Value(Null) noexcept : v_(Null{}) {}
  Value(bool b) noexcept : v_(b) {}
  template <typename T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  Value(T n) noexcept : v_(Number(n)) {}
  Value(Number n) noexcept : v_(n) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) noexcept : v_(std::move(s)) {}
  Value(Bytes b) noexcept : v_(std::move(b)) {}
  Value(Date d) noexcept : v_(d) {}
  Value(Url u) noexcept : v_(std::move(u)) {}
  Value(Uuid u) noexcept : v_(u) {}
  Value(Array a) noexcept : v_(std::move(a)) {}
  Value(Dictionary d) noexcept : v_(std::move(d)) {}
  Value(std::shared_ptr<const Object> o) noexcept : v_(std::move(o)) {}

  static Value absent() noexcept { return Value(); }
  static Value null() noexcept { return Value(Null{}); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool isAbsent() const noexcept { return kind() == Kind::Absent; }
  [[nodiscard]] bool isNull() const noexcept { return kind() == Kind::Null; }
  explicit operator bool() const noexcept { return !isAbsent(); }

  // Typed access: a pointer to the payload, or nullptr when the value is of
  // another kind.
  [[nodiscard]] const bool* asBoolean() const noexcept { return std::get_if<bool>(&v_); }
  [[nodiscard]] const Number* asNumber() const noexcept { return std::get_if<Number>(&v_); }
  [[nodiscard]] const std::string* asString() const noexcept { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Bytes* asBytes() const noexcept { return std::get_if<Bytes>(&v_); }
  [[nodiscard]] const Date* asDate() const noexcept { return std::get_if<Date>(&v_); }
  [[nodiscard]] const Url* asUrl() const noexcept { return std::get_if<Url>(&v_); }
  [[nodiscard]] const Uuid* asUuid() const noexcept { return std::get_if<Uuid>(&v_); }
  [[nodiscard]] const Array* asArray() const noexcept { return std::get_if<Array>(&v_); }
  [[nodiscard]] Array* asArray() noexcept { return std::get_if<Array>(&v_); }
  [[nodiscard]] const Dictionary* asDictionary() const noexcept { return std::get_if<Dictionary>(&v_); }
  [[nodiscard]] Dictionary* asDictionary() noexcept { return std::get_if<Dictionary>(&v_); }
  [[nodiscard]] const Object* asObject() const noexcept {
    auto* p = std::get_if<std::shared_ptr<const Object>>(&v_);
    return p ? p->get() : nullptr;
  }

  // Dictionary lookup by string key; nullptr when this is not a dictionary or
  // the key is missing.
  [[nodiscard]] const Value* operator[](std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);
  [[nodiscard]] std::size_t hash() const noexcept;

  // The platform's "%@" text of the value: a string itself, a number in
  // decimal, a date as "2001-01-01 00:00:00 +0000", a URL as its absolute
  // text, containers in the old-style property-list layout.
  [[nodiscard]] std::string description() const;

 private:
  // Order matches Kind.
  std::variant<std::monostate, Null, bool, Number, std::string, Bytes, Date, Url, Uuid, Array, Dictionary,
               std::shared_ptr<const Object>>
      v_;
};

// Writes the description; test frameworks use it to show values.
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace znt

template <>
struct std::hash<znt::Value> {
  std::size_t operator()(const znt::Value& v) const noexcept { return v.hash(); }
};
