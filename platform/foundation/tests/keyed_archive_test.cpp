// Keyed archives of string dictionaries: what the archiver writes, and what
// the secure decoder accepts and refuses.

#include <gtest/gtest.h>

#include <string>

#include "znt/foundation/keyed_archive.h"
#include "znt/foundation/property_list.h"

namespace znt {
namespace {

// An archive in XML form, its UIDs spelt {"CF$UID": n} as that form does,
// with objects after the $null placeholder and the root dictionary.
std::string archive(const std::string& rootClass, const std::string& keys, const std::string& objects,
                    const std::string& moreObjects) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>$archiver</key><string>NSKeyedArchiver</string>"
         "<key>$version</key><integer>100000</integer>"
         "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
         "<key>$objects</key><array><string>$null</string>"
         "<dict><key>NS.keys</key><array>" + keys + "</array><key>NS.objects</key><array>" + objects +
         "</array><key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>"
         "<dict><key>$classname</key><string>" + rootClass +
         "</string><key>$classes</key><array><string>" + rootClass +
         "</string><string>NSObject</string></array></dict>" + moreObjects + "</array></dict></plist>";
}

std::string uid(int n) { return "<dict><key>CF$UID</key><integer>" + std::to_string(n) + "</integer></dict>"; }

TEST(KeyedArchive, WritesThePlatformsLayout) {
  const Dictionary notes{{"com.example.a", "A1B2"}, {"com.example.b", "A1B2"}};
  const auto data = NSKeyedArchiver::archivedDataWithRootObject(notes, true);
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->starts_with("bplist00"));
  const auto tree = valueFromPropertyList(*data);
  ASSERT_TRUE(tree);
  EXPECT_EQ(*(*tree)["$archiver"], Value("NSKeyedArchiver"));
  EXPECT_EQ(*(*tree)["$version"], Value(100000));
  EXPECT_EQ(*(*tree)["$top"], Value(Dictionary{{"root", Dictionary{{"CF$UID", 1}}}}));
  const Array& objects = *(*tree)["$objects"]->asArray();
  // $null, the dictionary, three distinct texts (the shared value once), the class.
  ASSERT_EQ(objects.size(), 6u);
  EXPECT_EQ(objects[0], Value("$null"));
  EXPECT_EQ(*objects[1]["NS.keys"], Value(Array{Dictionary{{"CF$UID", 2}}, Dictionary{{"CF$UID", 3}}}));
  EXPECT_EQ(*objects[1]["NS.objects"], Value(Array{Dictionary{{"CF$UID", 4}}, Dictionary{{"CF$UID", 4}}}));
  EXPECT_EQ(*objects[1]["$class"], Value(Dictionary{{"CF$UID", 5}}));
  EXPECT_EQ(objects[4], Value("A1B2"));
  EXPECT_EQ(objects[5], Value(Dictionary{{"$classname", "NSDictionary"},
                                         {"$classes", Array{"NSDictionary", "NSObject"}}}));

  const auto back = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", *data);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, notes);
}

TEST(KeyedArchive, EmptyDictionaryRoundTrips) {
  const auto data = NSKeyedArchiver::archivedDataWithRootObject(Dictionary{}, true);
  ASSERT_TRUE(data);
  const auto back = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", *data);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->empty());
}

TEST(KeyedArchive, OnlyStringsCanBeArchived) {
  std::string error;
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(Dictionary{{"a", 5}}, true, &error));
  EXPECT_EQ(error, "only strings can be archived, not 5");
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(Dictionary{{7, "x"}}, true, &error));
  EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(Dictionary{{"a", std::string("b\0c", 3)}}, true));
}

TEST(KeyedArchive, DecodingAcceptsBothDictionaryClasses) {
  for (const char* rootClass : {"NSDictionary", "NSMutableDictionary"}) {
    SCOPED_TRACE(rootClass);
    const auto back = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass(
        "NSString", "NSString", archive(rootClass, uid(3), uid(4), "<string>k</string><string>v</string>"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Dictionary{{"k", "v"}}));
  }
}

TEST(KeyedArchive, DecodingRefusesWhatIsNotStrings) {
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"number object", archive("NSDictionary", uid(3), uid(4), "<string>k</string><integer>5</integer>")},
      {"nested object", archive("NSDictionary", uid(3), uid(1), "<string>k</string>")},
      {"the $null object", archive("NSDictionary", uid(3), uid(0), "<string>k</string>")},
      {"reference out of range", archive("NSDictionary", uid(3), uid(9), "<string>k</string>")},
      {"string of another class",
       archive("NSDictionary", uid(3), uid(4),
               "<string>k</string><dict><key>NS.string</key><string>v</string><key>$class</key>" + uid(2) +
                   "</dict>")},
      {"unpaired keys", archive("NSDictionary", uid(3) + uid(3), uid(4), "<string>k</string><string>v</string>")},
      {"root of another class", archive("NSArray", uid(3), uid(4), "<string>k</string><string>v</string>")},
      {"not an archive", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
      {"not a property list", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", c.data, &error));
    EXPECT_FALSE(error.empty());
  }
  const std::string good = archive("NSDictionary", uid(3), uid(4), "<string>k</string><string>v</string>");
  EXPECT_FALSE(NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSNumber", good));
}

}  // namespace
}  // namespace znt
