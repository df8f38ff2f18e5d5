#include "binary_plist_reader.h"

#include <string>

#include "znt/foundation/binary_property_list_reader.h"

namespace znt::internal {

namespace {

// Builds the value tree.
struct TreeSink {
  using Node = Value;
  Node boolean(bool b) { return Value(b); }
  Node integer(std::int64_t n) { return Value(n); }
  Node real(double n) { return Value(n); }
  Node date(Date d) { return Value(d); }
  Node bytes(std::string_view b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    return Value(Bytes(p, p + b.size()));
  }
  Node ascii(std::string_view text) { return Value(std::string(text)); }
  Node utf16(const Utf16Text& text) {
    std::string out;
    out.reserve(text.maxUtf8Size());
    text.decode([&out](char c) { out += c; });
    return Value(std::move(out));
  }
  Node uid(std::int64_t n, std::size_t) { return Dictionary{{"CF$UID", n}}; }
  Array array(std::uint64_t n, std::size_t) {
    Array a;
    a.reserve(n);
    return a;
  }
  Dictionary dictionary(std::uint64_t n, std::size_t) {
    Dictionary d;
    d.reserve(n);
    return d;
  }
  void append(Array& a, Node element) { a.push_back(std::move(element)); }
  void insert(Dictionary& d, Node key, Node value) { d.set(std::move(key), std::move(value)); }
  Node done(Array&& a) { return Value(std::move(a)); }
  Node done(Dictionary&& d) { return Value(std::move(d)); }
  bool wants(std::size_t) { return true; }
  Node skipped() { return Value(); }
};

}  // namespace

std::optional<Value> readBinaryPropertyList(std::string_view data, std::size_t maxDepth) {
  TreeSink sink;
  return BinaryPropertyListReader(data, maxDepth).read(sink);
}

}  // namespace znt::internal
