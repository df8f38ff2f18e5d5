// The test tweak (fixtures/test_tweak.cpp) as the end-to-end tests install it.
#pragma once

#include <string>

namespace znt::testing {

inline constexpr char kTweakFolder[] = "/var/jb/Library/MobileSubstrate/DynamicLibraries";

// A tweak filter property list of one key and one value.
inline std::string filterList(const char* key, const char* value) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Filter</key><dict><key>)") +
         key + "</key><array><string>" + value + "</string></array></dict></dict></plist>";
}

}  // namespace znt::testing
