// Our JSON and binary property-list writers against the libraries they
// replace: nlohmann's dump() and libplist's writer and reader. Every fixture,
// and thousands of generated trees (every value kind, deep and wide, Unicode,
// shared and large numbers, dates), must give the very same bytes; libplist
// must read our bytes back as the tree it was given, and our reader must read
// libplist's lists, odd ones included, as libplist reads them.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "znt/foundation/json.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/files.h"
#include "znt/testing/tree_maker.h"

namespace znt {
namespace {

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---- the trees, in the libraries' own forms --------------------------------

// Dates are built from whole seconds and microseconds, the form libplist
// takes, so that both sides hold the same double.
plist_t toLibplist(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Boolean: return plist_new_bool(*v.asBoolean());
    case Value::Kind::Number: {
      const Number& n = *v.asNumber();
      if (n.isFloatingPoint()) return plist_new_real(n.toDouble());
      return plist_new_uint(static_cast<std::uint64_t>(n.toInt64()));
    }
    case Value::Kind::String: return plist_new_string(v.asString()->c_str());
    case Value::Kind::Bytes:
      return plist_new_data(reinterpret_cast<const char*>(v.asBytes()->data()), v.asBytes()->size());
    case Value::Kind::Date: {
      const double t = v.asDate()->sinceReferenceDate;
      const double sec = std::floor(t);
      return plist_new_date(static_cast<std::int32_t>(sec), static_cast<std::int32_t>(std::lround((t - sec) * 1e6)));
    }
    case Value::Kind::Array: {
      plist_t a = plist_new_array();
      for (const Value& e : *v.asArray()) plist_array_append_item(a, toLibplist(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [key, value] : *v.asDictionary()) plist_dict_set_item(d, key.asString()->c_str(), toLibplist(value));
      return d;
    }
    default: ADD_FAILURE() << "no property-list form for " << v; return plist_new_bool(false);
  }
}

nlohmann::ordered_json toNlohmann(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Boolean: return *v.asBoolean();
    case Value::Kind::Number: {
      const Number& n = *v.asNumber();
      if (n.isFloatingPoint()) return n.toDouble();
      if (n.isUnsigned()) return n.toUInt64();
      return n.toInt64();
    }
    case Value::Kind::String: return *v.asString();
    case Value::Kind::Array: {
      auto a = nlohmann::ordered_json::array();
      for (const Value& e : *v.asArray()) a.push_back(toNlohmann(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      auto o = nlohmann::ordered_json::object();
      for (const auto& [key, value] : *v.asDictionary()) o[*key.asString()] = toNlohmann(value);
      return o;
    }
    default: ADD_FAILURE() << "no JSON form for " << v; return nullptr;
  }
}

// What one of libplist's writers (plist_to_bin, plist_to_xml) makes of a tree.
std::string libplistOutput(plist_t p, void (*write)(plist_t, char**, std::uint32_t*), void (*release)(char*)) {
  char* data = nullptr;
  std::uint32_t length = 0;
  write(p, &data, &length);
  std::string out(data ? data : "", data ? length : 0);
  release(data);
  return out;
}

std::string libplistBinary(plist_t p) { return libplistOutput(p, plist_to_bin, plist_to_bin_free); }
std::string libplistXml(plist_t p) { return libplistOutput(p, plist_to_xml, plist_to_xml_free); }

// ---- generated trees ------------------------------------------------------

using testing::Target;
using testing::TreeMaker;

constexpr int kTrees = 2000;

// ---- property lists --------------------------------------------------------

void expectSameBinary(const Value& tree, const std::string& what) {
  SCOPED_TRACE(what);
  std::string error;
  const auto ours = propertyListFromValue(tree, PropertyListFormat::Binary, &error);
  ASSERT_TRUE(ours) << error;
  const PlistPtr theirs(toLibplist(tree));
  const std::string expected = libplistBinary(theirs.get());
  std::size_t at = 0;
  while (at < ours->size() && at < expected.size() && (*ours)[at] == expected[at]) ++at;
  ASSERT_TRUE(*ours == expected) << "ours " << ours->size() << " bytes, libplist's " << expected.size()
                                 << ", first difference at byte " << at;
  // libplist reads our bytes as the tree it was given (compared in its XML form).
  plist_t read = nullptr;
  plist_from_bin(ours->data(), static_cast<std::uint32_t>(ours->size()), &read);
  ASSERT_NE(read, nullptr);
  const PlistPtr readOwner(read);
  EXPECT_EQ(libplistXml(read), libplistXml(theirs.get()));
}

TEST(CodecCrossCheck, BinaryPropertyListFixturesAreWrittenAsLibplistWritesThem) {
  for (const char* name : {"sample.bplist", "sample.xml.plist", "sample.json"}) {
    const std::string data = testing::readFile(testing::sourcePath("platform/foundation/tests/fixtures/") + name);
    auto tree = std::string(name).ends_with(".json") ? valueFromJson(data) : valueFromPropertyList(data);
    ASSERT_TRUE(tree) << name;
    if (tree->asDictionary()) tree->asDictionary()->erase("nothing");  // the JSON fixture's null
    expectSameBinary(*tree, name);
  }
}

TEST(CodecCrossCheck, GeneratedTreesAreWrittenAsLibplistWritesThem) {
  for (int seed = 1; seed <= kTrees; ++seed) {
    expectSameBinary(TreeMaker(static_cast<std::uint64_t>(seed), Target::PropertyList).tree(),
                     "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) break;  // one tree's failure says it all
  }
}

// References and offsets widen with the list: one-byte references up to 255
// objects, two bytes up to 65535, three beyond; offsets likewise.
TEST(CodecCrossCheck, ReferenceAndOffsetSizesFollowTheListsSize) {
  for (int count : {14, 15, 254, 255, 65536}) {
    Array a;
    for (int i = 0; i < count; ++i) a.emplace_back(std::int64_t{100000} + i);
    expectSameBinary(a, std::to_string(count) + " integers");
  }
  expectSameBinary(Array{std::string(300, 'x'), Bytes(70000, 7)}, "long text and bytes");
}

// ---- reading ----------------------------------------------------------------

// libplist's reading of a node, in the tree's terms, written here apart from
// the reader under test.
Value fromLibplist(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return static_cast<std::int64_t>(u);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return d;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      std::string text = s ? s : "";
      std::free(s);
      return text;
    }
    case PLIST_DATA: {
      char* p = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &p, &length);
      Bytes b(p, p + length);
      std::free(p);
      return b;
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Whole seconds toward zero and the fraction's magnitude.
      return Date{sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6};
    }
    case PLIST_ARRAY: {
      Array a;
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) a.push_back(fromLibplist(plist_array_get_item(node, i)));
      return a;
    }
    case PLIST_DICT: {
      Dictionary d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        d.set(Value(key), fromLibplist(item));
        std::free(key);
      }
      std::free(it);
      return d;
    }
    case PLIST_UID: {
      std::uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      return Dictionary{{"CF$UID", static_cast<std::int64_t>(uid)}};
    }
    default: return Value::null();
  }
}

// Same values, number kinds and key order; dates to the microsecond, which is
// all libplist hands over (truncated, give or take the rounding of the sum).
void expectSameTree(const Value& ours, const Value& theirs, const std::string& path) {
  ASSERT_EQ(ours.kind(), theirs.kind()) << path;
  if (const Number* n = ours.asNumber()) {
    ASSERT_EQ(n->kind(), theirs.asNumber()->kind()) << path;
    ASSERT_TRUE(ours == theirs || (std::isnan(n->toDouble()) && std::isnan(theirs.asNumber()->toDouble())))
        << path << ": " << ours << " and " << theirs;
  } else if (const Date* d = ours.asDate()) {
    ASSERT_NEAR(d->sinceReferenceDate, theirs.asDate()->sinceReferenceDate, 2e-6) << path;
  } else if (const Array* a = ours.asArray()) {
    ASSERT_EQ(a->size(), theirs.asArray()->size()) << path;
    for (std::size_t i = 0; i < a->size(); ++i) expectSameTree((*a)[i], theirs.asArray()->at(i), path + "/" + std::to_string(i));
  } else if (const Dictionary* d = ours.asDictionary()) {
    ASSERT_EQ(d->size(), theirs.asDictionary()->size()) << path;
    auto other = theirs.asDictionary()->begin();
    for (const auto& [key, value] : *d) {
      ASSERT_EQ(key, other->first) << path;
      expectSameTree(value, other->second, path + "/" + *key.asString());
      ++other;
    }
  } else {
    ASSERT_EQ(ours, theirs) << path;
  }
}

void expectReadAsLibplistReads(std::string_view data, const std::string& what) {
  SCOPED_TRACE(what);
  std::string error;
  const auto ours = valueFromPropertyList(data, &error);
  plist_t read = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &read);
  if (!read) {
    EXPECT_FALSE(ours) << "libplist refuses it";
    EXPECT_EQ(error, "malformed property list");
    return;
  }
  const PlistPtr owner(read);
  ASSERT_TRUE(ours) << error;
  expectSameTree(*ours, fromLibplist(read), "");
}

TEST(CodecCrossCheck, PropertyListFixturesReadAsLibplistReadsThem) {
  for (const char* name : {"sample.bplist", "sample.xml.plist"}) {
    expectReadAsLibplistReads(testing::readFile(testing::sourcePath("platform/foundation/tests/fixtures/") + name), name);
  }
}

TEST(CodecCrossCheck, GeneratedListsReadAsLibplistReadsThem) {
  for (int seed = 1; seed <= kTrees; ++seed) {
    const PlistPtr tree(toLibplist(TreeMaker(static_cast<std::uint64_t>(seed), Target::PropertyList).tree()));
    expectReadAsLibplistReads(libplistBinary(tree.get()), "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) break;
  }
}

// A list of one object (the top), written by hand.
std::string singleObjectList(const std::string& object) {
  std::string data = "bplist00" + object;
  data += '\x08';  // the offset table: the object at 8
  data += std::string(6, '\0');
  data += '\x01';
  data += '\x01';
  for (std::uint64_t field : {std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{8 + object.size()}}) {
    for (int shift = 56; shift >= 0; shift -= 8) data += static_cast<char>(field >> shift);
  }
  return data;
}

// Lists outside what writers make read exactly as libplist reads them, or are
// refused as it refuses them.
TEST(CodecCrossCheck, UnusualListsReadAsLibplistReadsThem) {
  const struct {
    const char* name;
    std::string object;
  } rows[] = {
      {"16-byte integer", std::string("\x14", 1) + std::string(15, '\0') + "\x07"},
      {"ASCII text with a high byte", std::string("\x52\x41\xE9", 3)},
      {"ASCII text with a NUL", std::string("\x53\x41\x00\x42", 4)},
      {"UTF-16 with a lone surrogate", std::string("\x62\xD8\x3D\x00\x41", 5)},
      {"keyed-archive reference", std::string("\x81\x01\x02", 3)},
      {"null object", std::string("\x00", 1)},
      {"length past the end", std::string("\x5F\x10\x40", 3) + "abc"},
      {"2-byte real", std::string("\x21\x3C\x00", 3)},
  };
  for (const auto& row : rows) expectReadAsLibplistReads(singleObjectList(row.object), row.name);
}

// ---- JSON ------------------------------------------------------------------

TEST(CodecCrossCheck, GeneratedTreesAreWrittenAsNlohmannDumpsThem) {
  for (int seed = 1; seed <= kTrees; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Value tree = TreeMaker(static_cast<std::uint64_t>(seed), Target::Json).tree();
    const auto json = toNlohmann(tree);
    ASSERT_EQ(jsonFromValue(tree, JsonStyle::Compact), json.dump());
    ASSERT_EQ(jsonFromValue(tree, JsonStyle::Pretty), json.dump(2));
  }
}

TEST(CodecCrossCheck, JsonFixtureIsWrittenAsNlohmannDumpsIt) {
  const auto tree = valueFromJson(testing::readFile(testing::sourcePath("platform/foundation/tests/fixtures/sample.json")));
  ASSERT_TRUE(tree);
  EXPECT_EQ(jsonFromValue(*tree), toNlohmann(*tree).dump());
  EXPECT_EQ(jsonFromValue(*tree, JsonStyle::Pretty), toNlohmann(*tree).dump(2));
}

}  // namespace
}  // namespace znt
