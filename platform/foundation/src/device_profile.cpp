#include "znt/foundation/device_profile.h"

#include <cstdlib>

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

void readInsets(const Value& plist, std::map<int, EdgeInsets>& out) {
  const Value* all = plist["SafeAreaInsets"];
  if (!all || !all->asDictionary()) return;
  for (int orientation = 1; orientation <= 4; ++orientation) {
    const Value* entry = (*all)[std::to_string(orientation)];
    const Array* edges = entry ? entry->asArray() : nullptr;
    if (!edges || edges->size() != 4) continue;
    double v[4];
    bool numbers = true;
    for (int i = 0; i < 4; ++i) {
      const Number* n = (*edges)[i].asNumber();
      numbers = numbers && n;
      v[i] = n ? n->toDouble() : 0;
    }
    if (numbers) out[orientation] = EdgeInsets{v[0], v[1], v[2], v[3]};
  }
}

}  // namespace

bool DeviceProfile::systemVersionAtLeast(int major) const {
  return std::strtol(systemVersion.c_str(), nullptr, 10) >= major;
}

EdgeInsets DeviceProfile::safeAreaInsets(int orientation) const {
  if (auto it = safeAreaInsetOverrides.find(orientation); it != safeAreaInsetOverrides.end()) return it->second;
  const bool housing = screenHeightPoints() > 800;
  switch (orientation) {
    case 1: return housing ? EdgeInsets{47, 0, 34, 0} : EdgeInsets{20, 0, 0, 0};
    case 2: return housing ? EdgeInsets{34, 0, 47, 0} : EdgeInsets{};
    case 3:
    case 4: return housing ? EdgeInsets{0, 47, 21, 47} : EdgeInsets{};
    default: return EdgeInsets{};
  }
}

DeviceProfile DeviceProfile::load() {
  DeviceProfile profile;
  if (const auto plist = readDevicePropertyList(kProfilePath)) {
    readNumber(*plist, "ScreenWidth", profile.screenWidthPixels);
    readNumber(*plist, "ScreenHeight", profile.screenHeightPixels);
    readNumber(*plist, "ScreenScale", profile.screenScale);
    readNumber(*plist, "IdleTime", profile.idleTimeSeconds);
    readText(*plist, "DeviceName", profile.deviceName);
    readText(*plist, "WiFiInterface", profile.wifiInterface);
    readInsets(*plist, profile.safeAreaInsetOverrides);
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
      {"IdleTime", idleTimeSeconds},
  };
  if (!wifiInterface.empty()) profile.asDictionary()->set("WiFiInterface", wifiInterface);
  if (!safeAreaInsetOverrides.empty()) {
    Dictionary insets;
    for (const auto& [orientation, e] : safeAreaInsetOverrides) {
      insets.set(std::to_string(orientation), Array{e.top, e.left, e.bottom, e.right});
    }
    profile.asDictionary()->set("SafeAreaInsets", std::move(insets));
  }
  const Value version = Dictionary{{"ProductName", systemName}, {"ProductVersion", systemVersion}};
  const auto profileData = propertyListFromValue(profile, PropertyListFormat::Xml);
  const auto versionData = propertyListFromValue(version, PropertyListFormat::Xml);
  return profileData && versionData && writeDeviceFile(kProfilePath, *profileData) &&
         writeDeviceFile(kSystemVersionPath, *versionData);
}

}  // namespace znt
