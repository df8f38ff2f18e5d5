#include "znt/foundation/keyed_archive.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

#include "znt/foundation/property_list.h"

namespace znt {

namespace {

constexpr char kArchiver[] = "NSKeyedArchiver";
constexpr std::int64_t kVersion = 100000;

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The object number a {"CF$UID": n} reference names, or -1.
std::int64_t referenceOf(const Value& value) {
  const Dictionary* d = value.asDictionary();
  if (!d || d->size() != 1) return -1;
  const Value* uid = d->find("CF$UID");
  if (!uid || !uid->asNumber() || uid->asNumber()->isFloatingPoint()) return -1;
  return uid->asNumber()->toInt64();
}

// The text of the string object a reference names, or nullptr.
const std::string* stringAt(const Array& objects, const Value& reference) {
  const std::int64_t n = referenceOf(reference);
  if (n <= 0 || n >= static_cast<std::int64_t>(objects.size())) return nullptr;
  const std::string* text = objects[static_cast<std::size_t>(n)].asString();
  return text && *text != "$null" ? text : nullptr;
}

}  // namespace

std::optional<std::string> NSKeyedArchiver::archivedDataWithRootObject(const Dictionary& root,
                                                                       bool /*requiringSecureCoding*/,
                                                                       std::string* error) {
  // Every object of this graph is a string or the dictionary itself, all of
  // classes that secure decoding allows, so the archive is the same with or
  // without secure coding.
  PlistPtr objects(plist_new_array());
  plist_array_append_item(objects.get(), plist_new_string("$null"));
  PlistPtr keys(plist_new_array()), values(plist_new_array());
  std::vector<std::string> order;
  for (const auto& [key, value] : root) {
    if (!key.asString() || !value.asString()) {
      fail(error, "only strings can be archived, not " + (key.asString() ? value : key).description());
      return std::nullopt;
    }
    if (key.asString()->find('\0') != std::string::npos || value.asString()->find('\0') != std::string::npos) {
      fail(error, "text with a NUL character cannot be archived");
      return std::nullopt;
    }
  }
  // Keys first, then objects; each distinct text is one object, numbered
  // when first met (the dictionary itself is object 1).
  std::map<std::string, std::uint64_t> numbers;
  std::vector<const std::string*> texts;
  for (const auto& [key, value] : root) texts.push_back(key.asString());
  for (const auto& [key, value] : root) texts.push_back(value.asString());
  std::uint64_t next = 2;
  for (const std::string* text : texts) {
    if (numbers.try_emplace(*text, next).second) {
      order.push_back(*text);
      ++next;
    }
  }
  const std::uint64_t classNumber = next;
  for (const auto& [key, value] : root) {
    plist_array_append_item(keys.get(), plist_new_uid(numbers.at(*key.asString())));
    plist_array_append_item(values.get(), plist_new_uid(numbers.at(*value.asString())));
  }
  plist_t dictionary = plist_new_dict();
  plist_dict_set_item(dictionary, "NS.keys", keys.release());
  plist_dict_set_item(dictionary, "NS.objects", values.release());
  plist_dict_set_item(dictionary, "$class", plist_new_uid(classNumber));
  plist_array_append_item(objects.get(), dictionary);
  for (const std::string& text : order) plist_array_append_item(objects.get(), plist_new_string(text.c_str()));
  plist_t classes = plist_new_array();
  plist_array_append_item(classes, plist_new_string("NSDictionary"));
  plist_array_append_item(classes, plist_new_string("NSObject"));
  plist_t classInfo = plist_new_dict();
  plist_dict_set_item(classInfo, "$classname", plist_new_string("NSDictionary"));
  plist_dict_set_item(classInfo, "$classes", classes);
  plist_array_append_item(objects.get(), classInfo);

  PlistPtr archive(plist_new_dict());
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(1));
  plist_dict_set_item(archive.get(), "$version", plist_new_uint(kVersion));
  plist_dict_set_item(archive.get(), "$archiver", plist_new_string(kArchiver));
  plist_dict_set_item(archive.get(), "$top", top);
  plist_dict_set_item(archive.get(), "$objects", objects.release());

  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(archive.get(), &data, &length);
  if (!data) {
    fail(error, "the archive could not be written");
    return std::nullopt;
  }
  std::string result(data, length);
  std::free(data);
  return result;
}

std::optional<Dictionary> NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass(std::string_view keysClass,
                                                                                 std::string_view objectsClass,
                                                                                 std::string_view data,
                                                                                 std::string* error) {
  if (keysClass != "NSString" || objectsClass != "NSString") {
    fail(error, "only dictionaries of NSString keys and objects can be decoded");
    return std::nullopt;
  }
  std::string why;
  const auto archive = valueFromPropertyList(data, &why);
  if (!archive) {
    fail(error, "not a property list: " + why);
    return std::nullopt;
  }
  const Value* archiver = (*archive)["$archiver"];
  const Value* version = (*archive)["$version"];
  const Value* top = (*archive)["$top"];
  const Value* objectsValue = (*archive)["$objects"];
  if (!archiver || !archiver->asString() || *archiver->asString() != kArchiver || !version ||
      !version->asNumber() || version->asNumber()->toInt64() != kVersion || !top || !objectsValue ||
      !objectsValue->asArray()) {
    fail(error, "not a keyed archive");
    return std::nullopt;
  }
  const Array& objects = *objectsValue->asArray();
  const Value* rootReference = (*top)["root"];
  const std::int64_t rootNumber = rootReference ? referenceOf(*rootReference) : -1;
  if (rootNumber <= 0 || rootNumber >= static_cast<std::int64_t>(objects.size())) {
    fail(error, "the archive has no root object");
    return std::nullopt;
  }
  const Value& root = objects[static_cast<std::size_t>(rootNumber)];
  const Value* classReference = root["$class"];
  const std::int64_t classNumber = classReference ? referenceOf(*classReference) : -1;
  const Value* className = classNumber > 0 && classNumber < static_cast<std::int64_t>(objects.size())
                               ? objects[static_cast<std::size_t>(classNumber)]["$classname"]
                               : nullptr;
  if (!className || !className->asString() ||
      (*className->asString() != "NSDictionary" && *className->asString() != "NSMutableDictionary")) {
    fail(error, "the root object is not a dictionary");
    return std::nullopt;
  }
  const Value* keys = root["NS.keys"];
  const Value* values = root["NS.objects"];
  if (!keys || !keys->asArray() || !values || !values->asArray() ||
      keys->asArray()->size() != values->asArray()->size()) {
    fail(error, "the dictionary's keys and objects do not pair up");
    return std::nullopt;
  }
  Dictionary result;
  for (std::size_t i = 0; i < keys->asArray()->size(); ++i) {
    const std::string* key = stringAt(objects, (*keys->asArray())[i]);
    const std::string* value = stringAt(objects, (*values->asArray())[i]);
    if (!key || !value) {
      fail(error, "entry " + std::to_string(i) + " of the dictionary is not a pair of strings");
      return std::nullopt;
    }
    result.set(*key, *value);
  }
  return result;
}

}  // namespace znt
