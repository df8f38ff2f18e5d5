#include "znt/foundation/user_defaults.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt {

namespace {

// Domain names are reverse-DNS text; anything else is percent-encoded so a
// name can never reach outside the store folder.
std::string fileNameOf(std::string_view domain) {
  return (domain.empty() ? std::string() : escapedFileName(domain)) + ".plist";
}

}  // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
  static auto* defaults = new NSUserDefaults();
  return *defaults;
}

std::string NSUserDefaults::storePath(std::string_view domain) {
  return std::string(kStoreFolder) + "/" + fileNameOf(domain);
}

Dictionary NSUserDefaults::persistentDomainForName(std::string_view domain) const {
  auto plist = readDevicePropertyList(storePath(domain));
  if (!plist || !plist->asDictionary()) return {};
  return std::move(*plist->asDictionary());
}

Value NSUserDefaults::objectForKey(std::string_view key, std::string_view inDomain) const {
  const Dictionary domain = persistentDomainForName(inDomain);
  const Value* value = domain.find(Value(key));
  return value ? *value : Value();
}

bool NSUserDefaults::setObject(const Value& value, std::string_view forKey, std::string_view inDomain,
                               std::string* error) {
  Dictionary domain = persistentDomainForName(inDomain);
  if (value.isAbsent()) {
    domain.erase(Value(forKey));
  } else {
    domain.set(Value(forKey), value);
  }
  const auto data = propertyListFromValue(Value(std::move(domain)), PropertyListFormat::Binary, error);
  if (!data) return false;
  if (!writeDeviceFile(storePath(inDomain), *data)) {
    if (error) *error = "cannot write " + storePath(inDomain) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool NSUserDefaults::removePersistentDomainForName(std::string_view domain, std::string* error) {
  const std::string path = devicePath(storePath(domain));
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  if (error) *error = "cannot remove " + storePath(domain) + ": " + std::strerror(errno);
  return false;
}

Value NSUserDefaults::objectForKey(std::string_view key) const {
  if (key != "AppleLanguages") return Value();
  Array languages;
  for (auto& language : preferredLanguages()) languages.emplace_back(std::move(language));
  return Value(std::move(languages));
}

std::vector<std::string> NSUserDefaults::preferredLanguages() const { return DeviceProfile::load().preferredLanguages; }

}  // namespace znt
