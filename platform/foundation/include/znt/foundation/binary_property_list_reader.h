// Reading "bplist00" bytes straight into whatever the reader's sink builds.
//
// libplist parses fast, but its nodes then have to be walked and copied, which
// costs several times the parse. This reader walks the binary list itself and
// hands every object to a sink: the value-tree reader behind
// valueFromPropertyList() builds a tree with it, and the Lua bridge pushes Lua
// values with it, without a tree in between.
//
// It takes the lists that writers produce: booleans, integers of 1, 2, 4 or
// 8 bytes, 4- and 8-byte reals, dates (their exact seconds), bytes, ASCII and
// UTF-16 text, keyed-archive references ({"CF$UID": n}), arrays, and
// dictionaries with text keys, nested at most maxDepth levels. Anything else
// (sets, 16-byte integers, null or fill objects, text holding NUL characters,
// ASCII objects with other bytes, UTF-16 with unpaired surrogates, keys that
// are not text, references or lengths that point outside the list, deeper
// nesting, a list that holds itself, or shared containers that would expand
// beyond one object per byte of the list) is not taken: read() returns
// nullopt, and the caller hands such lists to libplist, whose reading of them,
// odd cases and errors included, stays as it was.
//
// The sink (one type, its methods called in the list's order):
//
//   using Node = ...;                        what one object becomes
//   Node boolean(bool);  Node integer(std::int64_t);  Node real(double);
//   Node date(Date);     Node bytes(std::string_view);
//   Node ascii(std::string_view);            ASCII text, checked
//   Node utf16(Utf16Text);                   big-endian UTF-16, decoded by the
//                                            sink with Utf16Text::decode()
//   Node uid(std::int64_t, std::size_t depth);   a keyed-archive reference
//   Array array(std::uint64_t n, std::size_t depth);       then append(a, Node)
//   Dict dictionary(std::uint64_t n, std::size_t depth);   then insert(d, key, value)
//   Node done(Array&&) / done(Dict&&)        the container as one object
//   bool wants(std::size_t depth);           false: a container this deep is
//                                            checked but not built; skipped()
//   Node skipped();                          gives its object instead
//
// depth counts the containers around the object (0 for the top object). Text
// handed to a sink is UTF-8 without NUL characters. A sink may throw
// NotTaken from utf16 decoding; the read then gives nullopt.

#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

// Thrown inside the reader (and by Utf16Text::decode) when the list is not one
// it takes; caught by read(), never beyond it.
struct BinaryPropertyListNotTaken {};

// A UTF-16 text object of the list, not yet decoded.
class Utf16Text {
 public:
  Utf16Text(const unsigned char* units, std::uint64_t count) : units_(units), count_(count) {}

  // At most how many UTF-8 bytes decode() puts out.
  [[nodiscard]] std::uint64_t maxUtf8Size() const { return count_ * 3; }

  // Calls put(char) for each UTF-8 byte. Throws BinaryPropertyListNotTaken on
  // an unpaired surrogate or a NUL character.
  template <typename Put>
  void decode(Put&& put) const {
    const unsigned char* u = units_;
    for (std::uint64_t i = 0; i < count_; ++i) {
      std::uint32_t c = (std::uint32_t{u[2 * i]} << 8) | u[2 * i + 1];
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c > 0xDBFF || i + 1 >= count_) throw BinaryPropertyListNotTaken{};
        const std::uint32_t low = (std::uint32_t{u[2 * i + 2]} << 8) | u[2 * i + 3];
        if (low < 0xDC00 || low > 0xDFFF) throw BinaryPropertyListNotTaken{};
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
      if (c == 0) throw BinaryPropertyListNotTaken{};
      if (c < 0x80) {
        put(static_cast<char>(c));
      } else if (c < 0x800) {
        put(static_cast<char>(0xC0 | (c >> 6)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        put(static_cast<char>(0xE0 | (c >> 12)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        put(static_cast<char>(0xF0 | (c >> 18)));
        put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  }

 private:
  const unsigned char* units_;
  std::uint64_t count_;
};

class BinaryPropertyListReader {
 public:
  BinaryPropertyListReader(std::string_view data, std::size_t maxDepth) : data_(data), maxDepth_(maxDepth) {}

  // The top object as the sink made it, or nullopt when the list is not one
  // this reader takes. Whatever the sink made before that is the sink's to
  // drop.
  template <typename Sink>
  std::optional<typename Sink::Node> read(Sink& sink) {
    constexpr std::size_t kTrailer = 32;
    if (data_.size() < 8 + kTrailer || data_.substr(0, 8) != "bplist00") return std::nullopt;
    try {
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
      return object(sink, top, 0);
    } catch (const BinaryPropertyListNotTaken&) {
      return std::nullopt;
    }
  }

 private:
  // Checks a container's content without building it, for sinks that do not
  // want containers that deep.
  struct CheckOnly {
    struct Node {};
    using Array = Node;
    using Dict = Node;
    Node boolean(bool) { return {}; }
    Node integer(std::int64_t) { return {}; }
    Node real(double) { return {}; }
    Node date(Date) { return {}; }
    Node bytes(std::string_view) { return {}; }
    Node ascii(std::string_view) { return {}; }
    Node utf16(const Utf16Text& text) {
      text.decode([](char) {});
      return {};
    }
    Node uid(std::int64_t, std::size_t) { return {}; }
    Array array(std::uint64_t, std::size_t) { return {}; }
    Dict dictionary(std::uint64_t, std::size_t) { return {}; }
    void append(Array&, Node) {}
    void insert(Dict&, Node, Node) {}
    Node done(Node) { return {}; }
    bool wants(std::size_t) { return true; }
    Node skipped() { return {}; }
  };

  static bool validWidth(std::uint64_t w) { return w == 1 || w == 2 || w == 4 || w == 8 || w == 3; }

  [[nodiscard]] std::uint8_t byte(std::uint64_t at) const { return static_cast<std::uint8_t>(data_[at]); }

  // A big-endian unsigned number of `width` bytes at `at`, inside the list.
  [[nodiscard]] std::uint64_t unsignedAt(std::uint64_t at, std::size_t width) const {
    if (at > data_.size() || width > data_.size() - at) throw BinaryPropertyListNotTaken{};
    std::uint64_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + at;
    for (std::size_t i = 0; i < width; ++i) n = (n << 8) | p[i];
    return n;
  }

  // Where an object starts: inside the object area, after the header.
  [[nodiscard]] std::uint64_t offsetOf(std::uint64_t index) const {
    if (index >= objectCount_) throw BinaryPropertyListNotTaken{};
    const std::uint64_t offset = unsignedAt(offsetTable_ + index * offsetSize_, offsetSize_);
    if (offset < 8 || offset >= offsetTable_) throw BinaryPropertyListNotTaken{};
    return offset;
  }

  // The length in a marker's low bits, or in the integer object after it;
  // `at` moves past both. The content must fit before the offset table.
  std::uint64_t length(std::uint64_t& at, std::uint64_t unit) const {
    std::uint64_t n = byte(at) & 0x0F;
    ++at;
    if (n == 0x0F) {
      if (at >= offsetTable_) throw BinaryPropertyListNotTaken{};
      const std::uint8_t marker = byte(at);
      if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) throw BinaryPropertyListNotTaken{};
      const std::size_t width = std::size_t{1} << (marker & 0x0F);
      n = unsignedAt(at + 1, width);
      at += 1 + width;
    }
    if (unit != 0 && (at > offsetTable_ || n > (offsetTable_ - at) / unit)) throw BinaryPropertyListNotTaken{};
    return n;
  }

  [[nodiscard]] std::uint64_t reference(std::uint64_t at) const { return unsignedAt(at, referenceSize_); }

  template <typename Sink>
  typename Sink::Node object(Sink& sink, std::uint64_t index, std::size_t depth) {
    if (budget_-- == 0) throw BinaryPropertyListNotTaken{};
    std::uint64_t at = offsetOf(index);
    const std::uint8_t marker = byte(at);
    const std::uint8_t low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return sink.boolean(marker == 0x09);
        throw BinaryPropertyListNotTaken{};
      case 0x1: {
        if (low > 3) throw BinaryPropertyListNotTaken{};  // 16-byte integers: libplist's to read
        const std::size_t width = std::size_t{1} << low;
        if (at + 1 + width > offsetTable_) throw BinaryPropertyListNotTaken{};
        return sink.integer(static_cast<std::int64_t>(unsignedAt(at + 1, width)));
      }
      case 0x2: {
        if (at + 1 + (std::size_t{1} << low) > offsetTable_) throw BinaryPropertyListNotTaken{};
        if (low == 2) {
          return sink.real(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at + 1, 4)))));
        }
        if (low == 3) return sink.real(std::bit_cast<double>(unsignedAt(at + 1, 8)));
        throw BinaryPropertyListNotTaken{};
      }
      case 0x3:
        if (marker != 0x33 || at + 9 > offsetTable_) throw BinaryPropertyListNotTaken{};
        return sink.date(Date{std::bit_cast<double>(unsignedAt(at + 1, 8))});
      case 0x4: {
        const std::uint64_t n = length(at, 1);
        return sink.bytes(data_.substr(at, n));
      }
      case 0x5:
      case 0x6: return text(sink, at);
      case 0x8: {
        const std::size_t width = std::size_t{low} + 1;
        if (!(width == 1 || width == 2 || width == 4 || width == 8) || at + 1 + width > offsetTable_) {
          throw BinaryPropertyListNotTaken{};
        }
        return sink.uid(static_cast<std::int64_t>(unsignedAt(at + 1, width)), depth);
      }
      case 0xA: {
        if (depth + 1 > maxDepth_) throw BinaryPropertyListNotTaken{};
        const std::uint64_t n = length(at, referenceSize_);
        if (!sink.wants(depth)) {
          CheckOnly check;
          (void)array(check, at, n, depth);
          return sink.skipped();
        }
        return array(sink, at, n, depth);
      }
      case 0xD: {
        if (depth + 1 > maxDepth_) throw BinaryPropertyListNotTaken{};
        const std::uint64_t n = length(at, 2 * referenceSize_);
        if (!sink.wants(depth)) {
          CheckOnly check;
          (void)dictionary(check, at, n, depth);
          return sink.skipped();
        }
        return dictionary(sink, at, n, depth);
      }
      default: throw BinaryPropertyListNotTaken{};
    }
  }

  template <typename Sink>
  typename Sink::Node array(Sink& sink, std::uint64_t at, std::uint64_t n, std::size_t depth) {
    auto a = sink.array(n, depth);
    for (std::uint64_t i = 0; i < n; ++i) {
      sink.append(a, object(sink, reference(at + i * referenceSize_), depth + 1));
    }
    return sink.done(std::move(a));
  }

  template <typename Sink>
  typename Sink::Node dictionary(Sink& sink, std::uint64_t at, std::uint64_t n, std::size_t depth) {
    auto d = sink.dictionary(n, depth);
    const std::uint64_t values = at + n * referenceSize_;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t keyAt = offsetOf(reference(at + i * referenceSize_));
      const std::uint8_t keyMarker = byte(keyAt) >> 4;
      if (keyMarker != 0x5 && keyMarker != 0x6) throw BinaryPropertyListNotTaken{};
      if (budget_-- == 0) throw BinaryPropertyListNotTaken{};
      auto key = text(sink, keyAt);
      sink.insert(d, std::move(key), object(sink, reference(values + i * referenceSize_), depth + 1));
    }
    return sink.done(std::move(d));
  }

  // ASCII text as its bytes (NUL and bytes above 0x7F not taken); UTF-16
  // (big-endian) for the sink to decode.
  template <typename Sink>
  typename Sink::Node text(Sink& sink, std::uint64_t at) const {
    const bool ascii = byte(at) >> 4 == 0x5;
    const std::uint64_t n = length(at, ascii ? 1 : 2);
    const char* p = data_.data() + at;
    if (!ascii) return sink.utf16(Utf16Text(reinterpret_cast<const unsigned char*>(p), n));
    for (std::uint64_t i = 0; i < n; ++i) {
      if (p[i] == '\0' || static_cast<unsigned char>(p[i]) >= 0x80) throw BinaryPropertyListNotTaken{};
    }
    return sink.ascii(std::string_view(p, n));
  }

  std::string_view data_;
  std::size_t maxDepth_;
  std::uint64_t offsetSize_ = 0, referenceSize_ = 0, objectCount_ = 0, offsetTable_ = 0;
  std::uint64_t budget_ = 0;  // objects still allowed: shared containers must not expand without bound
};

}  // namespace znt
