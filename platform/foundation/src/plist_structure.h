// What the property-list reader checks in the raw bytes before libplist sees
// them, and what it reads there that libplist 2.2 loses.
//
// libplist parses binary lists recursively, and frees every tree
// recursively: deep enough nesting overflows the stack. So the nesting depth
// is measured here first, without recursion. And libplist hands a date over
// as whole seconds toward zero plus the fraction's magnitude, which loses the
// sign of a date between -1 s and 0 s from the reference date; the binary
// form stores the exact double, read here.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace znt::internal {

// The deepest nesting of arrays and dictionaries in an XML property list
// (a container holding only scalars is 1), counting no further than limit + 1.
// Comments and CDATA sections are skipped; the text is not otherwise checked.
[[nodiscard]] std::size_t xmlPropertyListDepth(std::string_view text, std::size_t limit);

// The object graph of a binary property list ("bplist00").
class BinaryPropertyList {
 public:
  // nullopt when data is not a binary property list whose trailer and offset
  // table lie inside it.
  static std::optional<BinaryPropertyList> open(std::string_view data);

  // The deepest nesting of arrays, sets and dictionaries below the top object,
  // counting no further than limit + 1; a container that holds itself counts
  // as deeper than any limit. References outside the list count as leaves:
  // the parser refuses those itself.
  [[nodiscard]] std::size_t depth(std::size_t limit) const;

  // Whether a dictionary of the list has a key with a NUL character in it.
  // The parser's key accessor cannot hand such a key over (it stops the
  // program), so the reader refuses the list before it gets that far.
  [[nodiscard]] bool hasKeyWithNul() const;

  // Whether any date object of the list lies strictly between low and high.
  [[nodiscard]] bool hasDateBetween(double low, double high) const;

  // The dates of the list in the order a depth-first walk from the top object
  // meets them (arrays in order, dictionaries value by value in their key
  // order), shared objects once per reference; nullopt when the walk would
  // pass more than maxVisits objects.
  [[nodiscard]] std::optional<std::vector<double>> datesInOrder(std::size_t maxVisits) const;

 private:
  struct Object {
    std::uint8_t type = 0;                // the marker's high four bits
    std::vector<std::uint64_t> children;  // elements, or a dictionary's values
  };
  BinaryPropertyList(std::string_view data) : data_(data) {}
  [[nodiscard]] std::optional<std::uint64_t> offsetOf(std::uint64_t object) const;
  [[nodiscard]] Object object(std::uint64_t index) const;
  [[nodiscard]] std::optional<double> date(std::uint64_t index) const;
  [[nodiscard]] bool stringHoldsNul(std::uint64_t index) const;
  [[nodiscard]] std::uint64_t readUnsigned(std::size_t at, std::size_t width) const;

  std::string_view data_;
  std::size_t offsetSize_ = 0, referenceSize_ = 0;
  std::uint64_t objectCount_ = 0, topObject_ = 0, offsetTable_ = 0;
};

}  // namespace znt::internal
