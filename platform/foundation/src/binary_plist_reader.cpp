#include "binary_plist_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace znt::internal {

namespace {

// Thrown inside the reader when the list is not one it takes; caught at the
// top, never beyond this file.
struct NotTaken {};

class Reader {
 public:
  Reader(std::string_view data, std::size_t maxDepth) : data_(data), maxDepth_(maxDepth) {}

  std::optional<Value> read() {
    constexpr std::size_t kTrailer = 32;
    if (data_.size() < 8 + kTrailer || data_.substr(0, 8) != "bplist00") return std::nullopt;
    const std::size_t trailer = data_.size() - kTrailer;
    offsetSize_ = byte(trailer + 6);
    referenceSize_ = byte(trailer + 7);
    objectCount_ = unsignedAt(trailer + 8, 8);
    const std::uint64_t top = unsignedAt(trailer + 16, 8);
    offsetTable_ = unsignedAt(trailer + 24, 8);
    if (!validWidth(offsetSize_) || !validWidth(referenceSize_) || top >= objectCount_ || offsetTable_ < 8 ||
        offsetTable_ > trailer || objectCount_ > (trailer - offsetTable_) / offsetSize_) {
      return std::nullopt;
    }
    budget_ = data_.size() + 1;
    try {
      return object(top, 0);
    } catch (const NotTaken&) {
      return std::nullopt;
    }
  }

 private:
  static bool validWidth(std::uint64_t w) { return w == 1 || w == 2 || w == 4 || w == 8 || w == 3; }

  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }

  // A big-endian unsigned number of `width` bytes at `at`, inside the list.
  std::uint64_t unsignedAt(std::uint64_t at, std::size_t width) const {
    if (at > data_.size() || width > data_.size() - at) throw NotTaken{};
    std::uint64_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + at;
    for (std::size_t i = 0; i < width; ++i) n = (n << 8) | p[i];
    return n;
  }

  // Where an object starts: inside the object area, after the header.
  std::uint64_t offsetOf(std::uint64_t index) const {
    if (index >= objectCount_) throw NotTaken{};
    const std::uint64_t offset = unsignedAt(offsetTable_ + index * offsetSize_, offsetSize_);
    if (offset < 8 || offset >= offsetTable_) throw NotTaken{};
    return offset;
  }

  // The length in a marker's low bits, or in the integer object after it;
  // `at` moves past both. The content must fit before the offset table.
  std::uint64_t length(std::uint64_t& at, std::uint64_t unit) const {
    std::uint64_t n = byte(at) & 0x0F;
    ++at;
    if (n == 0x0F) {
      if (at >= offsetTable_) throw NotTaken{};
      const std::uint8_t marker = byte(at);
      if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) throw NotTaken{};
      const std::size_t width = std::size_t{1} << (marker & 0x0F);
      n = unsignedAt(at + 1, width);
      at += 1 + width;
    }
    if (unit != 0 && (at > offsetTable_ || n > (offsetTable_ - at) / unit)) throw NotTaken{};
    return n;
  }

  Value object(std::uint64_t index, std::size_t depth) {
    if (budget_-- == 0) throw NotTaken{};
    std::uint64_t at = offsetOf(index);
    const std::uint8_t marker = byte(at);
    const std::uint8_t low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return Value(marker == 0x09);
        throw NotTaken{};
      case 0x1: {
        if (low > 3) throw NotTaken{};  // 16-byte integers: libplist's to read
        const std::size_t width = std::size_t{1} << low;
        if (at + 1 + width > offsetTable_) throw NotTaken{};
        return Value(static_cast<std::int64_t>(unsignedAt(at + 1, width)));
      }
      case 0x2: {
        if (at + 1 + (std::size_t{1} << low) > offsetTable_) throw NotTaken{};
        if (low == 2) return Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at + 1, 4)))));
        if (low == 3) return Value(std::bit_cast<double>(unsignedAt(at + 1, 8)));
        throw NotTaken{};
      }
      case 0x3:
        if (marker != 0x33 || at + 9 > offsetTable_) throw NotTaken{};
        return Value(Date{std::bit_cast<double>(unsignedAt(at + 1, 8))});
      case 0x4: {
        const std::uint64_t n = length(at, 1);
        const auto* p = reinterpret_cast<const std::uint8_t*>(data_.data()) + at;
        return Value(Bytes(p, p + n));
      }
      case 0x5:
      case 0x6: return Value(text(at));
      case 0x8: {
        const std::size_t width = std::size_t{low} + 1;
        if (!(width == 1 || width == 2 || width == 4 || width == 8) || at + 1 + width > offsetTable_) throw NotTaken{};
        return Dictionary{{"CF$UID", static_cast<std::int64_t>(unsignedAt(at + 1, width))}};
      }
      case 0xA: {
        if (depth + 1 > maxDepth_) throw NotTaken{};
        const std::uint64_t n = length(at, referenceSize_);
        Array a;
        a.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
          a.push_back(object(unsignedAt(at + i * referenceSize_, referenceSize_), depth + 1));
        }
        return a;
      }
      case 0xD: {
        if (depth + 1 > maxDepth_) throw NotTaken{};
        const std::uint64_t n = length(at, 2 * referenceSize_);
        Dictionary d;
        d.reserve(n);
        const std::uint64_t values = at + n * referenceSize_;
        for (std::uint64_t i = 0; i < n; ++i) {
          std::uint64_t keyAt = offsetOf(unsignedAt(at + i * referenceSize_, referenceSize_));
          const std::uint8_t keyMarker = byte(keyAt) >> 4;
          if (keyMarker != 0x5 && keyMarker != 0x6) throw NotTaken{};
          if (budget_-- == 0) throw NotTaken{};
          Value key(text(keyAt));
          d.set(std::move(key), object(unsignedAt(values + i * referenceSize_, referenceSize_), depth + 1));
        }
        return d;
      }
      default: throw NotTaken{};
    }
  }

  // ASCII text as its bytes; UTF-16 (big-endian) as UTF-8. Text holding NUL
  // characters, ASCII objects with other bytes and UTF-16 with unpaired
  // surrogates are libplist's.
  std::string text(std::uint64_t at) const {
    const bool ascii = byte(at) >> 4 == 0x5;
    const std::uint64_t n = length(at, ascii ? 1 : 2);
    const char* p = data_.data() + at;
    if (ascii) {
      for (std::uint64_t i = 0; i < n; ++i) {
        if (p[i] == '\0' || static_cast<unsigned char>(p[i]) >= 0x80) throw NotTaken{};
      }
      return std::string(p, n);
    }
    std::string out;
    out.reserve(n * 3);
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t c = (std::uint32_t{u[2 * i]} << 8) | u[2 * i + 1];
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c > 0xDBFF || i + 1 >= n) throw NotTaken{};
        const std::uint32_t low = (std::uint32_t{u[2 * i + 2]} << 8) | u[2 * i + 3];
        if (low < 0xDC00 || low > 0xDFFF) throw NotTaken{};
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
      if (c == 0) throw NotTaken{};
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

  std::string_view data_;
  std::size_t maxDepth_;
  std::uint64_t offsetSize_ = 0, referenceSize_ = 0, objectCount_ = 0, offsetTable_ = 0;
  std::uint64_t budget_ = 0;  // objects still allowed: shared containers must not expand without bound
};

}  // namespace

std::optional<Value> readBinaryPropertyList(std::string_view data, std::size_t maxDepth) {
  return Reader(data, maxDepth).read();
}

}  // namespace znt::internal
