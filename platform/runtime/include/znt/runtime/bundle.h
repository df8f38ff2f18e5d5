// Bundles: device folders whose code is loaded on demand, and the process's
// main bundle.
//
// A bundle is a folder of the device ("/System/Library/Frameworks/X.framework",
// "/Library/Foo.bundle"). Its code is the shared object named by the
// "CFBundleExecutable" key of its Info.plist, or, without one, the file
// named after the folder without its extension. Loading it runs its
// initialisers, which register its classes in the runtime; after that the
// classes exist for objc_getClass. A bundle that is loaded stays loaded.
//
// The main bundle is the ".app" folder that holds the running executable (as
// seen inside the device); its identifier is the "CFBundleIdentifier" of that
// folder's Info.plist. A program outside any ".app" folder has no main bundle
// and an empty identifier, as a command-line tool on a device has none.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace znt::runtime {

// Loads the code of the bundle at the device path. False, with the reason in
// error, when the folder, its executable or the loader fails.
bool loadBundle(std::string_view devicePath, std::string* error = nullptr);

// The main bundle's identifier ("com.apple.springboard"), or empty. Read once
// per process.
[[nodiscard]] const std::string& mainBundleIdentifier();

// The main bundle identifier of an executable at a device path: the
// "CFBundleIdentifier" of the Info.plist in the ".app" folder that holds it.
[[nodiscard]] std::string bundleIdentifierOfExecutable(std::string_view executableDevicePath);

// The process's argument list, the program name first (NSProcessInfo's
// "arguments").
[[nodiscard]] std::vector<std::string> processArguments();

}  // namespace znt::runtime
