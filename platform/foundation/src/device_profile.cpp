#include "znt/foundation/device_profile.h"

#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt {

namespace {

void readNumber(const Value& plist, const char* key, double& out) {
  const Value* v = plist[key];
  const Number* n = v ? v->asNumber() : nullptr;
  if (n && n->toDouble() > 0) out = n->toDouble();
}

void readText(const Value& plist, const char* key, std::string& out) {
  const Value* v = plist[key];
  if (v && v->asString()) out = *v->asString();
}

}  // namespace

DeviceProfile DeviceProfile::load() {
  DeviceProfile profile;
  if (const auto plist = readDevicePropertyList(kProfilePath)) {
    readNumber(*plist, "ScreenWidth", profile.screenWidthPixels);
    readNumber(*plist, "ScreenHeight", profile.screenHeightPixels);
    readNumber(*plist, "ScreenScale", profile.screenScale);
    readText(*plist, "DeviceName", profile.deviceName);
    readText(*plist, "WiFiInterface", profile.wifiInterface);
    if (const Value* languages = (*plist)["PreferredLanguages"]; languages && languages->asArray()) {
      profile.preferredLanguages.clear();
      for (const Value& language : *languages->asArray()) {
        if (language.asString()) profile.preferredLanguages.push_back(*language.asString());
      }
    }
  }
  if (const auto version = readDevicePropertyList(kSystemVersionPath)) {
    readText(*version, "ProductName", profile.systemName);
    readText(*version, "ProductVersion", profile.systemVersion);
  }
  return profile;
}

bool DeviceProfile::save() const {
  Array languages;
  for (const auto& language : preferredLanguages) languages.emplace_back(language);
  Value profile = Dictionary{
      {"ScreenWidth", screenWidthPixels},   {"ScreenHeight", screenHeightPixels}, {"ScreenScale", screenScale},
      {"DeviceName", deviceName},           {"PreferredLanguages", languages},
  };
  if (!wifiInterface.empty()) profile.asDictionary()->set("WiFiInterface", wifiInterface);
  const Value version = Dictionary{{"ProductName", systemName}, {"ProductVersion", systemVersion}};
  const auto profileData = propertyListFromValue(profile, PropertyListFormat::Xml);
  const auto versionData = propertyListFromValue(version, PropertyListFormat::Xml);
  return profileData && versionData && writeDeviceFile(kProfilePath, *profileData) &&
         writeDeviceFile(kSystemVersionPath, *versionData);
}

}  // namespace znt
