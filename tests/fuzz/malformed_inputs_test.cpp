// Every reader of outside bytes given broken input: random mutations of valid
// inputs (bit flips, extreme bytes, counts and offsets, insertions, deletions,
// repeats, truncations) and hand-made hostile ones (deep nesting, cycles,
// huge counts). A reader either gives a value or refuses with a message; it
// never crashes, reads out of bounds or asks for memory without bound (the
// sanitizers end the case on any of those).
//
// ZNT_FUZZ_MUTATIONS sets the mutations per input (default 20,000); the seed is
// fixed, so a failure repeats. The case prints how many inputs were refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "znt/foundation/json.h"
#include "znt/foundation/keyed_archive.h"
#include "znt/foundation/property_list.h"
#include "znt/iokit/hid_event.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

int mutationsPerInput() {
  const char* count = std::getenv("ZNT_FUZZ_MUTATIONS");
  return count && std::atoi(count) > 0 ? std::atoi(count) : 20000;
}

// Random damage to a byte string, as a fuzzer of file formats does it.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : engine_(seed) {}

  std::string mutate(std::string data) {
    const int steps = 1 + static_cast<int>(below(4));
    for (int i = 0; i < steps; ++i) step(data);
    return data;
  }

 private:
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }

  void step(std::string& data) {
    static const std::string tokens[] = {"[",        "{",        "\"",     "\\u",      "<dict>", "<array>", "</",
                                         "<key>",    "&#0;",     "1e999",  "-0",       "\xff",   "\0",      "bplist00",
                                         "\x6f\xff", "\xdf\xff", "\x4f\x10", "NS.keys", "$objects", "CF$UID"};
    static const std::uint64_t extremes[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000,
                                             0xffffffff, 0x7fffffffffffffff, 0x8000000000000000, ~0ull};
    const std::size_t at = below(data.size() + 1);
    switch (below(8)) {
      case 0:  // flip a bit
        if (!data.empty()) data[below(data.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:  // a random byte
        if (!data.empty()) data[below(data.size())] = static_cast<char>(below(256));
        break;
      case 2: {  // an extreme count or offset, 1 to 8 bytes wide, either byte order
        const std::uint64_t value = extremes[below(std::size(extremes))];
        const std::size_t width = std::size_t{1} << below(4);
        const bool bigEndian = below(2) == 0;
        for (std::size_t i = 0; i < width && at + i < data.size(); ++i) {
          const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
          data[at + i] = static_cast<char>(shift < 64 ? value >> shift : 0);
        }
        break;
      }
      case 3:  // insert random bytes
        data.insert(at, std::string(1 + below(8), static_cast<char>(below(256))));
        break;
      case 4:  // delete a range
        data.erase(at, 1 + below(16));
        break;
      case 5: {  // repeat a range
        const std::size_t length = 1 + below(32);
        if (at < data.size()) data.insert(at, data.substr(at, length));
        break;
      }
      case 6:  // truncate
        data.resize(below(data.size() + 1));
        break;
      default:  // a token of the formats
        data.insert(at, tokens[below(std::size(tokens))]);
        break;
    }
  }

  std::mt19937 engine_;
};

// A reader: true when it gave a value; false when it refused, in which case
// it must have said why.
using Reader = std::function<bool(const std::string& input, std::string* error)>;

struct Counts {
  int tried = 0;
  int refused = 0;
};

// Runs the reader on every mutation of every input, and on the inputs as
// they are (which it must read).
Counts fuzzReader(const char* name, const Reader& read, const std::vector<std::string>& inputs,
                  std::uint32_t seed) {
  Counts counts;
  Mutator mutator(seed);
  for (const std::string& input : inputs) {
    std::string error;
    EXPECT_TRUE(read(input, &error)) << name << ": a valid input is refused: " << error;
    for (int i = 0; i < mutationsPerInput(); ++i) {
      const std::string mutated = mutator.mutate(input);
      error.clear();
      ++counts.tried;
      if (!read(mutated, &error)) {
        ++counts.refused;
        EXPECT_FALSE(error.empty()) << name << ": refused without a message";
      }
    }
  }
  std::cout << name << ": " << counts.tried << " mutated inputs, " << counts.refused << " refused\n";
  return counts;
}

// Hand-made inputs that a reader must refuse (or read) without crashing.
void readHostile(const char* name, const Reader& read, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::string error;
    if (!read(input, &error)) {
      EXPECT_FALSE(error.empty()) << name << ": refused without a message";
    }
  }
}

std::string fixture(const char* file) { return readFile(std::string(ZNT_FOUNDATION_FIXTURES) + "/" + file); }

std::string repeated(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A binary property list of one array holding a reference to itself.
std::string selfReferencingBinaryList() {
  std::string data = "bplist00";
  data += "\xa1\x00";  // object 0: an array of one reference, to object 0
  const std::size_t offsetTable = data.size();
  data += '\x08';  // object 0 starts at offset 8
  std::string trailer(32, '\0');
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // reference size
  trailer[15] = 1;  // one object
  trailer[23] = 0;  // top object 0
  trailer[31] = static_cast<char>(offsetTable);
  return data + trailer;
}

Value sampleTree() {
  return Value(Dictionary{{"name", "Zentara"},
                          {"numbers", Array{0, -1, 1.5, std::int64_t{1} << 40}},
                          {"flags", Array{true, false}},
                          {"nested", Dictionary{{"deeper", Array{Dictionary{{"text", "\u00e9\u4e2d"}}}}}},
                          {"data", Bytes{0x00, 0x01, 0xff}}});
}

TEST(MalformedInputs, PropertyListReadersRefuseOrRead) {
  const Reader read = [](const std::string& input, std::string* error) {
    return valueFromPropertyList(input, error).has_value();
  };
  const std::vector<std::string> inputs = {
      fixture("sample.bplist"), fixture("sample.xml.plist"),
      *propertyListFromValue(sampleTree(), PropertyListFormat::Binary),
      *propertyListFromValue(sampleTree(), PropertyListFormat::Xml)};
  fuzzReader("property lists", read, inputs, 1);
  readHostile("property lists", read,
              {selfReferencingBinaryList(), "bplist00", "bplist00" + std::string(32, '\xff'),
               "<plist version=\"1.0\">" + repeated("<array>", 100000) + "</plist>",
               "<plist version=\"1.0\"><dict>" + repeated("<key>k</key><dict>", 50000) + "</plist>",
               "<plist version=\"1.0\"><data>" + repeated("=", 100000) + "</data></plist>",
               "<plist version=\"1.0\"><integer>99999999999999999999999999</integer></plist>"});
}

TEST(MalformedInputs, JsonReaderRefusesOrReads) {
  const Reader read = [](const std::string& input, std::string* error) {
    return valueFromJson(input, error).has_value();
  };
  fuzzReader("JSON", read, {fixture("sample.json"), *jsonFromValue(Value(Dictionary{{"a", Array{1, "b", Value::null()}}}))},
             2);
  readHostile("JSON", read,
              {repeated("[", 100000), repeated("{\"a\":", 100000), "\"\\ud800\"", "1e99999", "-",
               "\"" + repeated("\\u0000", 10000) + "\"", std::string("\"\xff\xfe\"")});
}

TEST(MalformedInputs, KeyedArchiveDecoderRefusesOrReads) {
  const Reader read = [](const std::string& input, std::string* error) {
    return NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", input, error).has_value();
  };
  const auto archive = NSKeyedArchiver::archivedDataWithRootObject(
      Dictionary{{"com.example.a", "/var/mobile/Library/a"}, {"com.example.b", "\u00e9"}}, true);
  ASSERT_TRUE(archive);
  fuzzReader("keyed archives", read, {*archive}, 3);
  readHostile("keyed archives", read, {selfReferencingBinaryList()});
}

TEST(MalformedInputs, HIDChannelMessagesRefuseOrRead) {
  using iokit::HIDEvent;
  // A message as the channel carries it: a binary property list of the event.
  const Reader read = [](const std::string& input, std::string* error) {
    const auto value = valueFromPropertyList(input, error);
    if (!value) return false;
    if (iokit::hidEventFromValue(*value)) return true;
    *error = "not a HID event";
    return false;
  };
  HIDEvent hand(kIOHIDEventTypeDigitizer, 123456789);
  hand.setInteger(kIOHIDEventFieldDigitizerEventMask, 2);
  auto finger = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, 123456789);
  finger->setFloat(kIOHIDEventFieldDigitizerX, 0.25);
  finger->setFloat(kIOHIDEventFieldDigitizerY, 0.75);
  hand.appendChild(finger);
  HIDEvent key(kIOHIDEventTypeKeyboard, 5);
  std::vector<std::string> inputs;
  for (const HIDEvent* event : {&hand, &key}) {
    inputs.push_back(*propertyListFromValue(iokit::valueFromHIDEvent(*event), PropertyListFormat::Binary));
  }
  fuzzReader("HID channel messages", read, inputs, 4);
}

}  // namespace
}  // namespace znt::testing
