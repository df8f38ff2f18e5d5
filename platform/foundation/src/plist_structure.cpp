#include "plist_structure.h"

#include <bit>
#include <cstring>

namespace znt::internal {

namespace {

constexpr std::uint8_t kAsciiString = 0x5, kUtf16String = 0x6;
constexpr std::uint8_t kDate = 0x3, kArray = 0xA, kSet = 0xC, kOrderedSet = 0xB, kDictionary = 0xD;

bool isContainer(std::uint8_t type) {
  return type == kArray || type == kSet || type == kOrderedSet || type == kDictionary;
}

// A container's opening, closing or empty element: "<array>", "</dict>",
// "<array/>"; 0 for anything else.
int containerTag(std::string_view tag) {
  const bool closing = tag.starts_with("</");
  tag.remove_prefix(closing ? 2 : 1);
  for (const std::string_view name : {std::string_view("array"), std::string_view("dict")}) {
    if (!tag.starts_with(name)) continue;
    const char after = tag.size() > name.size() ? tag[name.size()] : '>';
    if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\r' && after != '\n') return 0;
    if (closing) return -1;
    return tag.ends_with("/>") ? 0 : 1;
  }
  return 0;
}

}  // namespace

std::size_t xmlPropertyListDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const std::string_view rest = text.substr(at);
    std::string_view end = ">";
    if (rest.starts_with("<!--")) end = "-->";
    if (rest.starts_with("<![CDATA[")) end = "]]>";
    const std::size_t close = rest.find(end);
    if (close == std::string_view::npos) break;
    const int tag = end == ">" ? containerTag(rest.substr(0, close + 1)) : 0;
    if (tag > 0 && ++depth > deepest && (deepest = depth) > limit) break;
    if (tag < 0 && depth > 0) --depth;
    at += close + end.size();
  }
  return deepest;
}

std::optional<BinaryPropertyList> BinaryPropertyList::open(std::string_view data) {
  constexpr std::size_t kTrailer = 32;
  if (!data.starts_with("bplist00") || data.size() < 8 + kTrailer) return std::nullopt;
  BinaryPropertyList list(data);
  const std::size_t trailer = data.size() - kTrailer;
  list.offsetSize_ = static_cast<std::uint8_t>(data[trailer + 6]);
  list.referenceSize_ = static_cast<std::uint8_t>(data[trailer + 7]);
  list.objectCount_ = list.readUnsigned(trailer + 8, 8);
  list.topObject_ = list.readUnsigned(trailer + 16, 8);
  list.offsetTable_ = list.readUnsigned(trailer + 24, 8);
  const auto fits = [](std::size_t width) { return width >= 1 && width <= 8; };
  if (!fits(list.offsetSize_) || !fits(list.referenceSize_) || list.offsetTable_ > trailer ||
      list.objectCount_ > (trailer - list.offsetTable_) / list.offsetSize_ || list.topObject_ >= list.objectCount_) {
    return std::nullopt;
  }
  return list;
}

std::uint64_t BinaryPropertyList::readUnsigned(std::size_t at, std::size_t width) const {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<std::uint8_t>(data_[at + i]);
  return value;
}

std::optional<std::uint64_t> BinaryPropertyList::offsetOf(std::uint64_t object) const {
  if (object >= objectCount_) return std::nullopt;
  const std::uint64_t offset = readUnsigned(static_cast<std::size_t>(offsetTable_ + object * offsetSize_), offsetSize_);
  if (offset < 8 || offset >= offsetTable_) return std::nullopt;
  return offset;
}

BinaryPropertyList::Object BinaryPropertyList::object(std::uint64_t index) const {
  Object object;
  const auto offset = offsetOf(index);
  if (!offset) return object;
  std::size_t at = static_cast<std::size_t>(*offset);
  const auto marker = static_cast<std::uint8_t>(data_[at++]);
  object.type = marker >> 4;
  if (!isContainer(object.type)) return object;
  std::uint64_t count = marker & 0xF;
  if (count == 0xF) {  // the count follows as an integer object
    if (at >= offsetTable_) return {};
    const auto intMarker = static_cast<std::uint8_t>(data_[at++]);
    const std::size_t width = std::size_t{1} << (intMarker & 0x3);
    if (intMarker >> 4 != 0x1 || at + width > offsetTable_) return {};
    count = readUnsigned(at, width);
    at += width;
  }
  const std::uint64_t references = object.type == kDictionary ? 2 * count : count;
  if (count > offsetTable_ || references > (offsetTable_ - at) / referenceSize_) return {};
  const std::size_t first = object.type == kDictionary ? static_cast<std::size_t>(count) : 0;  // values only
  for (std::size_t i = first; i < references; ++i) {
    object.children.push_back(readUnsigned(at + i * referenceSize_, referenceSize_));
  }
  return object;
}

std::optional<double> BinaryPropertyList::date(std::uint64_t index) const {
  const auto offset = offsetOf(index);
  if (!offset || static_cast<std::uint8_t>(data_[*offset]) != 0x33 || *offset + 9 > offsetTable_) {
    return std::nullopt;
  }
  return std::bit_cast<double>(readUnsigned(static_cast<std::size_t>(*offset + 1), 8));
}

std::size_t BinaryPropertyList::depth(std::size_t limit) const {
  // Depth-first with a stack of its own; each container's depth below it is
  // kept, so shared objects are measured once.
  constexpr std::uint32_t kUnknown = 0, kOpen = 0xFFFFFFFF;
  std::vector<std::uint32_t> below(static_cast<std::size_t>(objectCount_), kUnknown);  // 1 + deepest child
  struct Frame {
    std::uint64_t index;
    Object object;
    std::size_t next = 0;
    std::uint32_t deepest = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::uint64_t index) -> std::optional<std::uint32_t> {
    if (index >= objectCount_) return 0;
    std::uint32_t& known = below[static_cast<std::size_t>(index)];
    if (known == kOpen) return static_cast<std::uint32_t>(limit + 1);  // holds itself
    if (known != kUnknown) return known;
    Object object = this->object(index);
    if (!isContainer(object.type)) return 0;
    if (stack.size() > limit) return static_cast<std::uint32_t>(limit + 1);
    known = kOpen;
    stack.push_back({index, std::move(object)});
    return std::nullopt;
  };
  std::uint32_t result = enter(topObject_).value_or(0);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.deepest <= limit && frame.next < frame.object.children.size()) {
      if (const auto known = enter(frame.object.children[frame.next++])) {
        frame.deepest = std::max(frame.deepest, *known);
      }
      continue;
    }
    const std::uint32_t depth = frame.deepest + 1;
    below[static_cast<std::size_t>(frame.index)] = depth;
    stack.pop_back();
    if (stack.empty()) {
      result = depth;
    } else {
      stack.back().deepest = std::max(stack.back().deepest, depth);
    }
  }
  return std::min<std::size_t>(result, limit + 1);
}

bool BinaryPropertyList::stringHoldsNul(std::uint64_t index) const {
  const auto offset = offsetOf(index);
  if (!offset) return false;
  std::size_t at = static_cast<std::size_t>(*offset);
  const auto marker = static_cast<std::uint8_t>(data_[at++]);
  const std::uint8_t type = marker >> 4;
  if (type != kAsciiString && type != kUtf16String) return false;
  std::uint64_t length = marker & 0xF;
  if (length == 0xF) {
    if (at >= offsetTable_) return false;
    const auto intMarker = static_cast<std::uint8_t>(data_[at++]);
    const std::size_t width = std::size_t{1} << (intMarker & 0x3);
    if (intMarker >> 4 != 0x1 || at + width > offsetTable_) return false;
    length = readUnsigned(at, width);
    at += width;
  }
  const std::size_t unit = type == kUtf16String ? 2 : 1;
  if (length > (offsetTable_ - at) / unit) return false;  // the parser refuses it
  for (std::size_t i = 0; i < length; ++i) {
    bool zero = true;
    for (std::size_t b = 0; b < unit; ++b) zero = zero && data_[at + i * unit + b] == '\0';
    if (zero) return true;
  }
  return false;
}

bool BinaryPropertyList::hasKeyWithNul() const {
  for (std::uint64_t index = 0; index < objectCount_; ++index) {
    const auto offset = offsetOf(index);
    if (!offset || static_cast<std::uint8_t>(data_[*offset]) >> 4 != kDictionary) continue;
    // A dictionary's keys are the references before its values.
    const Object dictionary = object(index);
    std::size_t at = static_cast<std::size_t>(*offset) + 1;
    const std::size_t count = dictionary.children.size();
    if ((static_cast<std::uint8_t>(data_[*offset]) & 0xF) == 0xF) {
      at += 1 + (std::size_t{1} << (static_cast<std::uint8_t>(data_[at]) & 0x3));
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (stringHoldsNul(readUnsigned(at + i * referenceSize_, referenceSize_))) return true;
    }
  }
  return false;
}

bool BinaryPropertyList::hasDateBetween(double low, double high) const {
  for (std::uint64_t index = 0; index < objectCount_; ++index) {
    if (const auto when = date(index); when && *when > low && *when < high) return true;
  }
  return false;
}

std::optional<std::vector<double>> BinaryPropertyList::datesInOrder(std::size_t maxVisits) const {
  std::vector<double> dates;
  std::vector<std::uint64_t> pending{topObject_};  // reversed: the next object last
  for (std::size_t visits = 0; !pending.empty(); ++visits) {
    if (visits >= maxVisits) return std::nullopt;
    const std::uint64_t index = pending.back();
    pending.pop_back();
    if (const auto when = date(index)) {
      dates.push_back(*when);
      continue;
    }
    const Object object = this->object(index);
    pending.insert(pending.end(), object.children.rbegin(), object.children.rend());
  }
  return dates;
}

}  // namespace znt::internal
