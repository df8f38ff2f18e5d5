#include "binary_plist_writer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tree_path.h"
#include "znt/foundation/utf8.h"

namespace znt::internal {

namespace {

// Object markers: the high four bits of an object's first byte.
constexpr std::uint8_t kFalse = 0x08, kTrue = 0x09, kInt = 0x10, kReal = 0x20, kDate = 0x33, kData = 0x40,
                       kAscii = 0x50, kUtf16 = 0x60, kArray = 0xA0, kDict = 0xD0;

// What equal objects are shared within; the rest are never shared.
enum class Family : std::uint8_t { Boolean, Integer, Real, Date, Text, Key, Unshared };

struct Object {
  Family family = Family::Unshared;
  std::uint8_t marker = 0;
  std::uint64_t bits = 0;              // integers, reals, dates, booleans
  const std::string* text = nullptr;   // text and keys
  const Bytes* bytes = nullptr;        // bytes
  std::uint32_t firstReference = 0;    // containers: their references in references_
  std::uint32_t count = 0;             // containers: elements, or entries
};

// Spreads every bit of a key over the low bits that pick a slot: reals and
// dates keep their low bits zero, and std::hash of an integer is the integer.
std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

// Bytes of an integer object: 1, 2, 4 or 8.
unsigned integerWidth(std::uint64_t n) {
  return n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFFFFu ? 4 : 8;
}

// Bytes of a reference or an offset: 1 to 4, or 8.
unsigned referenceWidth(std::uint64_t n) {
  return n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : n <= 0xFFFFFFFFu ? 4 : 8;
}

void putBigEndian(std::string& out, std::uint64_t n, unsigned width) {
  char buffer[8];
  for (unsigned i = 0; i < width; ++i) buffer[i] = static_cast<char>(n >> (8 * (width - 1 - i)));
  out.append(buffer, width);
}

// Dates the format's other writer (XML, through libplist) can hold: 32-bit
// seconds around the reference date. Binary lists keep the same limit, so that
// a tree writes in both forms or in neither.
constexpr double kMinDate = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxDate = std::numeric_limits<std::int32_t>::max();

// A slot of the table of shared objects.
struct Slot {
  std::uint64_t hash = 0;
  std::uint32_t index = 0;  // object index + 1; 0: empty
};

// The writer's working tables. Each thread keeps its own between writes, so
// that a process writing list after list reuses memory it already has:
// tables made afresh for every list were mapped and faulted in anew each
// time (for a list of 6,000 records, two thirds of the writer's time). Tables
// that grew beyond kKeptBytes are released after the write.
struct Tables {
  static constexpr std::size_t kKeptBytes = 16 << 20;

  std::vector<Object> objects;
  std::vector<std::uint64_t> references;
  std::vector<Slot> slots;
  std::vector<Slot> spareSlots;  // the slots' next home when they grow
  std::vector<std::uint16_t> utf16;
  std::vector<std::uint64_t> offsets;
  bool inUse = false;

  void clear() {
    objects.clear();
    references.clear();
    slots.clear();
    utf16.clear();
    offsets.clear();
  }
  void releaseLarge() {
    const auto release = [](auto& v) {
      if (v.capacity() * sizeof(v[0]) > kKeptBytes) std::remove_reference_t<decltype(v)>().swap(v);
    };
    release(objects);
    release(references);
    release(slots);
    release(spareSlots);
    release(utf16);
    release(offsets);
  }
};

class Writer {
 public:
  Writer(PropertyListWriteError& error, Tables& tables)
      : error_(error),
        objects_(tables.objects),
        references_(tables.references),
        slots_(tables.slots),
        spareSlots_(tables.spareSlots),
        utf16_(tables.utf16),
        offsets_(tables.offsets) {}

  bool write(const Value& root, std::string& out) {
    if (number(root) < 0) return false;
    emit(out);
    return true;
  }

 private:
  // Numbers the object and everything below it, depth first; its index, or
  // -1 with the error set.
  std::int64_t number(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Boolean: {
        const bool b = *v.asBoolean();
        return shared(Family::Boolean, b ? kTrue : kFalse, b, nullptr);
      }
      case Value::Kind::Number: {
        const Number& n = *v.asNumber();
        if (n.isFloatingPoint()) return shared(Family::Real, kReal, std::bit_cast<std::uint64_t>(n.toDouble()), nullptr);
        if (n.isUnsigned() && n.toUInt64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          error_.what = "an unsigned integer above 2^63 - 1 (" + n.description() + ")";
          return -1;
        }
        return shared(Family::Integer, kInt, static_cast<std::uint64_t>(n.toInt64()), nullptr);
      }
      case Value::Kind::String: return text(*v.asString(), Family::Text);
      case Value::Kind::Bytes: {
        Object o;
        o.marker = kData;
        o.bytes = v.asBytes();
        payload_ += o.bytes->size();
        return add(o);
      }
      case Value::Kind::Date: {
        const double t = v.asDate()->sinceReferenceDate;
        if (!(std::floor(t) >= kMinDate && std::floor(t) <= kMaxDate)) {
          error_.what = "a date outside the years 1933 to 2069 (" + v.description() + ")";
          return -1;
        }
        return shared(Family::Date, kDate, std::bit_cast<std::uint64_t>(t), nullptr);
      }
      case Value::Kind::Array: return array(*v.asArray());
      case Value::Kind::Dictionary: return dictionary(*v.asDictionary());
      case Value::Kind::Absent: error_.what = "an absent value"; return -1;
      case Value::Kind::Null: error_.what = "null"; return -1;
      case Value::Kind::Url: error_.what = "a URL"; return -1;
      case Value::Kind::Uuid: error_.what = "a UUID"; return -1;
      case Value::Kind::Object: error_.what = "an object (" + v.description() + ")"; return -1;
    }
    return -1;
  }

  std::int64_t text(const std::string& s, Family family) {
    bool ascii = true;
    for (const char c : s) {
      if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
    }
    if (!ascii) {
      if (const char* problem = unwritableText(s)) {
        error_.what = problem;
        return -1;
      }
    }
    payload_ += ascii ? s.size() : 2 * s.size();
    return shared(family, ascii ? kAscii : kUtf16, 0, &s);
  }

  // Numbers a container of `count` elements or entries and sets aside its
  // references; its index, and in `first` where its references start.
  std::int64_t container(std::uint8_t marker, std::size_t count, std::size_t references, std::uint32_t& first) {
    Object o;
    o.marker = marker;
    o.count = static_cast<std::uint32_t>(count);
    o.firstReference = first = static_cast<std::uint32_t>(references_.size());
    references_.resize(references_.size() + references);
    return add(o);
  }

  std::int64_t array(const Array& a) {
    std::uint32_t first = 0;
    const auto index = container(kArray, a.size(), a.size(), first);
    std::size_t i = 0;
    for (const Value& element : a) {
      const auto child = number(element);
      if (child < 0) {
        prependStep(error_.path, std::to_string(i));
        return -1;
      }
      references_[first + i++] = static_cast<std::uint64_t>(child);
    }
    return index;
  }

  std::int64_t dictionary(const Dictionary& d) {
    std::uint32_t first = 0;
    const auto index = container(kDict, d.size(), 2 * d.size(), first);
    std::size_t i = 0;
    for (const auto& [key, value] : d) {
      const std::string* name = key.asString();
      if (!name) {
        error_.what = "a dictionary key that is not a string (" + key.description() + ")";
        return -1;
      }
      const auto keyIndex = text(*name, Family::Key);
      if (keyIndex < 0) return -1;
      const auto valueIndex = number(value);
      if (valueIndex < 0) {
        prependStep(error_.path, *name);
        return -1;
      }
      references_[first + i] = static_cast<std::uint64_t>(keyIndex);
      references_[first + d.size() + i] = static_cast<std::uint64_t>(valueIndex);
      ++i;
    }
    return index;
  }

  std::int64_t add(const Object& o) {
    objects_.push_back(o);
    return static_cast<std::int64_t>(objects_.size() - 1);
  }

  // The index of an equal object of the family, or of this one, added.
  std::int64_t shared(Family family, std::uint8_t marker, std::uint64_t bits, const std::string* s) {
    const std::uint64_t hash = mixed((s ? std::hash<std::string_view>{}(*s) : bits) + static_cast<unsigned>(family));
    if (2 * (sharedCount_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index == 0) {
        Object o;
        o.family = family;
        o.marker = marker;
        o.bits = bits;
        o.text = s;
        const auto index = add(o);
        slot = Slot{hash, static_cast<std::uint32_t>(index + 1)};
        ++sharedCount_;
        return index;
      }
      if (slot.hash != hash) continue;
      const Object& other = objects_[slot.index - 1];
      if (other.family == family && other.bits == bits && (!s || *other.text == *s)) return slot.index - 1;
    }
  }

  void grow() {
    std::vector<Slot>& old = spareSlots_;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == 0) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].index != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  // The length of a container or a string: in the marker's low bits, or an
  // integer object after it.
  static void putMarker(std::string& out, std::uint8_t marker, std::uint64_t count) {
    if (count < 15) {
      out += static_cast<char>(marker | count);
      return;
    }
    out += static_cast<char>(marker | 0x0F);
    putInteger(out, count);
  }

  static void putInteger(std::string& out, std::uint64_t n) {
    const unsigned width = integerWidth(n);
    out += static_cast<char>(kInt | std::countr_zero(width));
    putBigEndian(out, n, width);
  }

  void putText(std::string& out, const Object& o) {
    const std::string& s = *o.text;
    if (o.marker == kAscii) {
      putMarker(out, kAscii, s.size());
      out += s;
      return;
    }
    utf16_.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {  // valid UTF-8, checked when numbered
      std::uint32_t c = *p;
      int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      if (extra > 0) c &= 0x3F >> extra;
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (p[k] & 0x3F);
      p += extra + 1;
      if (c >= 0x10000) {
        c -= 0x10000;
        utf16_.push_back(static_cast<std::uint16_t>(0xD800 | (c >> 10)));
        utf16_.push_back(static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF)));
      } else {
        utf16_.push_back(static_cast<std::uint16_t>(c));
      }
    }
    putMarker(out, kUtf16, utf16_.size());
    for (const std::uint16_t unit : utf16_) putBigEndian(out, unit, 2);
  }

  void emit(std::string& out) {
    const unsigned referenceSize = referenceWidth(objects_.size());
    std::vector<std::uint64_t>& offsets = offsets_;
    offsets.reserve(objects_.size());
    // At most: a marker and a length of up to 9 bytes or a scalar of up to 9
    // per object, the text and bytes, the references, the offset table and
    // the trailer; one allocation for the whole list.
    out.reserve(out.size() + 8 + objects_.size() * (10 + 8) + payload_ + references_.size() * referenceSize + 32);
    out += "bplist00";
    for (const Object& o : objects_) {
      offsets.push_back(out.size());
      switch (o.marker) {
        case kFalse:
        case kTrue: out += static_cast<char>(o.marker); break;
        case kInt: putInteger(out, o.bits); break;
        case kReal: {
          const double d = std::bit_cast<double>(o.bits);
          // A 4-byte float when it holds the value exactly, as libplist writes.
          const bool fits = std::isinf(d) || (std::fabs(d) <= std::numeric_limits<float>::max() &&
                                              static_cast<double>(static_cast<float>(d)) == d);
          if (fits) {
            out += static_cast<char>(kReal | 2);
            putBigEndian(out, std::bit_cast<std::uint32_t>(static_cast<float>(d)), 4);
          } else {
            out += static_cast<char>(kReal | 3);
            putBigEndian(out, o.bits, 8);
          }
          break;
        }
        case kDate:
          out += static_cast<char>(kDate);
          putBigEndian(out, o.bits, 8);
          break;
        case kData:
          putMarker(out, kData, o.bytes->size());
          out.append(reinterpret_cast<const char*>(o.bytes->data()), o.bytes->size());
          break;
        case kAscii:
        case kUtf16: putText(out, o); break;
        case kArray:
        case kDict: {
          putMarker(out, o.marker, o.count);
          const std::uint32_t references = o.marker == kDict ? 2 * o.count : o.count;
          for (std::uint32_t i = 0; i < references; ++i) {
            putBigEndian(out, references_[o.firstReference + i], referenceSize);
          }
          break;
        }
        default: break;
      }
    }
    const std::uint64_t table = out.size();
    const unsigned offsetSize = referenceWidth(table);
    for (const std::uint64_t offset : offsets) putBigEndian(out, offset, offsetSize);
    out.append(6, '\0');  // unused, and the sort version
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(referenceSize);
    putBigEndian(out, objects_.size(), 8);
    putBigEndian(out, 0, 8);  // the top object: the first numbered
    putBigEndian(out, table, 8);
  }

  PropertyListWriteError& error_;
  std::vector<Object>& objects_;
  std::vector<std::uint64_t>& references_;
  std::vector<Slot>& slots_;
  std::vector<Slot>& spareSlots_;
  std::vector<std::uint16_t>& utf16_;
  std::vector<std::uint64_t>& offsets_;
  std::size_t sharedCount_ = 0;
  std::size_t payload_ = 0;  // bytes of text (UTF-16 counted twice) and data, shared or not
};

}  // namespace

const char* unwritableText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return "text with a NUL character";
  if (!isValidUtf8(text)) return "text that is not valid UTF-8";
  return nullptr;
}

bool writeBinaryPropertyList(const Value& value, std::string& out, PropertyListWriteError& error) {
  thread_local Tables kept;
  if (kept.inUse) {  // a write within a write on this thread: tables of its own
    Tables own;
    return Writer(error, own).write(value, out);
  }
  // Left empty (and not in use) however the write ends.
  struct Lease {
    Tables& tables;
    explicit Lease(Tables& t) : tables(t) { tables.inUse = true; }
    ~Lease() {
      tables.clear();
      tables.releaseLarge();
      tables.inUse = false;
    }
  } lease(kept);
  return Writer(error, kept).write(value, out);
}

}  // namespace znt::internal
