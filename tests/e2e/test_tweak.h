// The test tweak (fixtures/test_tweak.cpp) as the end-to-end tests install it.
#pragma once

#include <filesystem>
#include <string>

namespace znt::testing {

inline constexpr char kTweakFolder[] = "/var/jb/Library/MobileSubstrate/DynamicLibraries";

// A tweak filter property list of one key and one value.
inline std::string filterList(const char* key, const char* value) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Filter</key><dict><key>)") +
         key + "</key><array><string>" + value + "</string></array></dict></dict></plist>";
}

// Takes the product's overlay library out of a device whose root is `root`,
// for cases that watch a program without it or with a stand-in of their own.
inline void removeOverlayLibrary(const std::string& root) {
  const std::string base = root + kTweakFolder + "/libzntdebugservice";
  std::filesystem::remove(base + ".dylib");
  std::filesystem::remove(base + ".plist");
}

}  // namespace znt::testing
