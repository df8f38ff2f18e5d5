#include "znt/foundation/value.h"

#include <uuid/uuid.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// Calendar fields of a date in UTC, proleptic Gregorian, whole seconds
// rounded toward the past. The year is astronomical (0 is 1 BC) and kept as
// decimal text: a double can hold dates whose year has hundreds of digits.
struct CivilTime {
  bool negativeYear = false;
  std::string yearDigits;  // without sign or padding
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Seconds in 400 Gregorian years: the calendar repeats after them.
constexpr std::int64_t kCycleSeconds = 146097LL * 86400;

// Year, month and day of a count of days since 1970-01-01 (H. Hinnant's
// civil_from_days), for counts well inside the int64 range.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// A non-negative integer in decimal limbs of nine digits, least significant
// first: just enough arithmetic to count 400-year cycles in any double.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    for (; carry != 0; carry /= kBase) limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
  }
  void add(std::uint64_t amount) {
    for (std::size_t i = 0; amount != 0; ++i) {
      if (i == limbs_.size()) limbs_.push_back(0);
      const std::uint64_t sum = limbs_[i] + amount;
      limbs_[i] = static_cast<std::uint32_t>(sum % kBase);
      amount = sum / kBase;
    }
  }
  // Subtracts an amount no larger than the value.
  void subtract(std::uint64_t amount) {
    for (std::size_t i = 0; amount != 0; ++i) {
      const std::uint64_t part = amount % kBase;
      amount /= kBase;
      if (limbs_[i] >= part) {
        limbs_[i] -= static_cast<std::uint32_t>(part);
      } else {
        limbs_[i] = static_cast<std::uint32_t>(limbs_[i] + kBase - part);
        ++amount;  // borrow
      }
    }
    trim();
  }
  // Divides by a divisor below 2^34; the remainder.
  std::uint64_t divide(std::uint64_t divisor) {
    std::uint64_t remainder = 0;
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
      const std::uint64_t part = remainder * kBase + *limb;  // below 2^34 * 10^9 < 2^64
      *limb = static_cast<std::uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    trim();
    return remainder;
  }
  [[nodiscard]] std::string text() const {
    std::string out = std::to_string(limbs_.back());
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      const std::string digits = std::to_string(*limb);
      out.append(9 - digits.size(), '0');
      out += digits;
    }
    return out;
  }

 private:
  static constexpr std::uint64_t kBase = 1000000000;
  void trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

std::optional<CivilTime> civilTime(const Date& date) {
  // Counted from the reference date, where the value is exact.
  const double whole = std::floor(date.sinceReferenceDate);
  if (!std::isfinite(whole)) return std::nullopt;
  // whole = cycles * kCycleSeconds + rest, with 0 <= rest < kCycleSeconds.
  std::int64_t rest = 0;
  bool negativeCycles = false;
  std::optional<Decimal> bigCycles;
  std::int64_t cycles = 0;
  if (std::fabs(whole) < 0x1p62) {
    const auto seconds = static_cast<std::int64_t>(whole);
    cycles = seconds / kCycleSeconds;
    rest = seconds % kCycleSeconds;
    if (rest < 0) {
      rest += kCycleSeconds;
      --cycles;
    }
  } else {
    // |whole| = mantissa * 2^exponent exactly, both integers.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(whole), &exponent);
    Decimal magnitude(static_cast<std::uint64_t>(std::ldexp(fraction, 53)));
    for (int i = 53; i < exponent; ++i) magnitude.multiply(2);
    auto remainder = static_cast<std::int64_t>(magnitude.divide(kCycleSeconds));
    negativeCycles = whole < 0;
    if (negativeCycles && remainder != 0) {  // floor, not truncation
      magnitude.add(1);
      remainder = kCycleSeconds - remainder;
    }
    rest = remainder;
    bigCycles = std::move(magnitude);
  }

  CivilTime out;
  const std::int64_t unixSeconds = rest + static_cast<std::int64_t>(Date::kUnixOffset);
  std::int64_t year = 0;
  civilFromDays(unixSeconds / 86400, year, out.month, out.day);  // year in 2001 ... 2401
  const auto secondOfDay = static_cast<int>(unixSeconds % 86400);
  out.hour = secondOfDay / 3600;
  out.minute = secondOfDay / 60 % 60;
  out.second = secondOfDay % 60;
  if (!bigCycles) {
    year += cycles * 400;
    out.negativeYear = year < 0;
    out.yearDigits = std::to_string(year < 0 ? -year : year);
  } else {
    // Far from the reference date: |cycles| * 400 outweighs the year of the
    // cycle either way.
    bigCycles->multiply(400);
    if (negativeCycles) {
      bigCycles->subtract(static_cast<std::uint64_t>(year));
    } else {
      bigCycles->add(static_cast<std::uint64_t>(year));
    }
    out.negativeYear = negativeCycles;
    out.yearDigits = bigCycles->text();
  }
  return out;
}

// Years 0 to 9999 in four digits; any other year with its sign and at least
// six digits, the expanded form of ISO 8601 that ECMAScript reads too.
std::string yearText(const CivilTime& time) {
  const bool plain = !time.negativeYear && time.yearDigits.size() <= 4;
  const std::size_t width = plain ? 4 : 6;
  std::string out;
  if (!plain) out += time.negativeYear ? '-' : '+';
  if (time.yearDigits.size() < width) out.append(width - time.yearDigits.size(), '0');
  return out + time.yearDigits;
}

// "YEAR-MM-DD<separator>HH:MM:SS<suffix>"; empty for a date that is not a
// point in time (infinite or NaN).
std::string formatDate(const Date& date, const char* separator, const char* suffix) {
  const auto time = civilTime(date);
  if (!time) return {};
  char rest[32];
  std::snprintf(rest, sizeof rest, "-%02d-%02d%s%02d:%02d:%02d%s", time->month, time->day, separator, time->hour,
                time->minute, time->second, suffix);
  return yearText(*time) + rest;
}

}  // namespace

std::string Date::utcText() const { return formatDate(*this, "T", "Z"); }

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
    // Text keys, by far the most common, equal only text keys; the first
    // byte tells most of them apart before a full comparison.
    if (const std::string* text = key.asString()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string* other = entries_[i].first.asString();
        if (other && other->size() == text->size() && (text->empty() || (*other)[0] == (*text)[0]) &&
            *other == *text) {
          return static_cast<std::ptrdiff_t>(i);
        }
      }
      return -1;
    }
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
    case Value::Kind::Date: out += formatDate(*v.asDate(), " ", " +0000"); break;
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
