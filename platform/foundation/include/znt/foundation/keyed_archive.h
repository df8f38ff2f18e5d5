// Keyed archives: the platform's archiver format for object graphs, here for
// the one graph the toolkit keeps in them, a dictionary of strings to strings.
//
// An archive is a binary property list:
//
//   $archiver  "NSKeyedArchiver"
//   $version   100000
//   $top       {root: UID 1}
//   $objects   ["$null",
//               {NS.keys: [UID...], NS.objects: [UID...], $class: UID c},
//               the strings (each distinct text once),
//               {$classname: "NSDictionary", $classes: ["NSDictionary", "NSObject"]}]
//
// Decoding is secure: the root must be a dictionary (of class NSDictionary or
// NSMutableDictionary) whose keys and objects are all strings; anything else
// in their place (a number, a nested object, a string of another class, a
// reference out of range) makes the archive undecodable rather than giving
// a partial dictionary.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

class NSKeyedArchiver {
 public:
  // The archive of a dictionary whose keys and values are strings. With
  // secure coding the archive records the classes a reader must allow. A
  // dictionary holding anything but strings cannot be archived: nullopt and,
  // when asked for, why.
  [[nodiscard]] static std::optional<std::string> archivedDataWithRootObject(const Dictionary& root,
                                                                            bool requiringSecureCoding,
                                                                            std::string* error = nullptr);
};

class NSKeyedUnarchiver {
 public:
  // The dictionary in an archive whose keys are of keysClass and objects of
  // objectsClass; "NSString" is the class the toolkit's archives hold, and the
  // only one this decoder allows. nullopt and, when asked for, why, for
  // anything else.
  [[nodiscard]] static std::optional<Dictionary> unarchivedDictionaryWithKeysOfClass(std::string_view keysClass,
                                                                                    std::string_view objectsClass,
                                                                                    std::string_view data,
                                                                                    std::string* error = nullptr);
};

}  // namespace znt
