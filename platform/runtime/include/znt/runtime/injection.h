// Injection: loading the device's tweak libraries into a simulated program.
//
// Tweaks live in the device's tweak folder, kTweakFolder under the jailbreak
// root ("/var/jb/Library/MobileSubstrate/DynamicLibraries/" on a rootless
// device), as on a device: each library "NAME.dylib" (on Linux an ELF shared
// object; only the device's name ends in ".dylib") with a filter property
// list "NAME.plist" beside it:
//
//   {"Filter": {"Bundles": ["com.apple.springboard"], "Executables": ["lua"]}}
//
// A library is loaded into a program when one of the filter's "Bundles" is a
// bundle the program has loaded, or one of its "Executables" is the
// program's file name. A program's loaded bundles are its main bundle (see
// bundle.h) and "com.apple.Foundation", since every simulated program links
// the Foundation stand-in (so a filter naming Foundation reaches every
// program, as it does on a device). A library without a filter list, or
// whose list is malformed or has no "Filter", is not loaded.
//
// Every simulated program (SpringBoard, the product's lua interpreter, the
// client programs) calls injectLibraries() first in main, after registering
// the classes compiled into it, so that the libraries' initialisers run
// before its own main code and find its classes, as on a device. Libraries
// load in the order of their names; one that fails to load is reported on
// standard error and skipped.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/value.h"

namespace znt::runtime {

// The tweak folder, relative to the jailbreak root.
inline constexpr char kTweakFolder[] = "/Library/MobileSubstrate/DynamicLibraries";
// The bundle every simulated program has loaded.
inline constexpr char kFoundationBundleIdentifier[] = "com.apple.Foundation";

// What a filter is matched against.
struct InjectionTarget {
  std::vector<std::string> bundleIdentifiers;  // the main bundle and the loaded frameworks
  std::string executableName;                  // file name of the program
};

// The running program as a target.
[[nodiscard]] InjectionTarget currentInjectionTarget();

// Whether a filter property list selects the target.
[[nodiscard]] bool filterMatches(const Value& filterList, const InjectionTarget& target);

// The device paths of the tweak libraries whose filters select the target,
// in load order.
[[nodiscard]] std::vector<std::string> matchingTweaks(const InjectionTarget& target);

// Loads every matching tweak into this process, once per process (later
// calls do nothing). Returns the device paths of the libraries it loaded.
std::vector<std::string> injectLibraries();

}  // namespace znt::runtime
