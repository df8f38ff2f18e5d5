// zntsim device ...: making simulated devices.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "command.h"
#include "znt/appservice/layout.h"
#include "znt/foundation/device_profile.h"
#include "znt/activator/activator.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/user_database.h"
#include "znt/devicedata/system_data.h"

namespace znt::sim {

namespace {

// The folders every device has, whatever runs on it.
constexpr const char* kDeviceFolders[] = {
    "/var/run", "/var/tmp", "/var/mobile/Library/Preferences", "/var/mobile/Media", "/tmp",
    "/var/mobile/Media/7harbor/lua/scripts",
    "/var/mobile/Library/Caches/com.apple.Pasteboard",
};

// The mobile user's folders, owned by it as on a device (the pasteboard is
// written as mobile).
constexpr const char* kMobileFolders[] = {
    "/var/mobile", "/var/mobile/Library", "/var/mobile/Library/Caches",
    "/var/mobile/Library/Caches/com.apple.Pasteboard",
};

// The device's programs that are this machine's own: the shell the toolkit
// runs commands with, and what the system's command templates name.
constexpr struct {
  const char* devicePath;
  const char* name;
} kMachinePrograms[] = {
    {"/bin/bash", "bash"},   {"/bin/sh", "sh"},       {"/bin/rm", "rm"},
    {"/bin/mkdir", "mkdir"}, {"/bin/chmod", "chmod"}, {"/usr/sbin/chown", "chown"},
};

// The device's programs that are stand-ins built beside zntsim.
constexpr struct {
  const char* devicePath;
  const char* name;
} kStandInPrograms[] = {
    {"/bin/launchctl", "launchctl"},
    {"/sbin/launchctl", "launchctl"},
    {"/bin/uicache", "uicache"},
    {"/usr/libexec/zntapp", "zntapp"},  // appservice::kAppProgramPath: what every app runs
};

// The device's accounts, as its own /etc/passwd and /etc/group list them.
constexpr std::string_view kUserDatabase =
    "nobody:*:-2:-2:Unprivileged User:/var/empty:/usr/bin/false\n"
    "root:*:0:0:System Administrator:/var/root:/bin/sh\n"
    "mobile:*:501:501:Mobile User:/var/mobile:/bin/sh\n"
    "daemon:*:1:1:System Services:/var/root:/usr/bin/false\n"
    "_networkd:*:24:24:Network Services:/var/networkd:/usr/bin/false\n"
    "_wireless:*:25:25:Wireless Services:/var/wireless:/usr/bin/false\n"
    "_securityd:*:64:64:securityd:/var/empty:/usr/bin/false\n"
    "_mdnsresponder:*:65:65:mDNSResponder:/var/empty:/usr/bin/false\n"
    "_sshd:*:75:75:sshd Privilege separation:/var/empty:/usr/bin/false\n"
    "_unknown:*:99:99:Unknown User:/var/empty:/usr/bin/false\n";

constexpr std::string_view kGroupDatabase =
    "nobody:*:-2:\n"
    "nogroup:*:-1:\n"
    "wheel:*:0:root\n"
    "daemon:*:1:root\n"
    "kmem:*:2:root\n"
    "sys:*:3:root\n"
    "tty:*:4:root\n"
    "operator:*:5:root\n"
    "mail:*:6:\n"
    "bin:*:7:\n"
    "procview:*:8:root,mobile\n"
    "procmod:*:9:root,mobile\n"
    "owner:*:10:\n"
    "everyone:*:12:\n"
    "staff:*:20:root\n"
    "_networkd:*:24:\n"
    "_wireless:*:25:\n"
    "_securityd:*:64:\n"
    "_mdnsresponder:*:65:\n"
    "_sshd:*:75:\n"
    "admin:*:80:root\n"
    "_unknown:*:99:\n"
    "mobile:*:501:\n";

// The system containers every device has.
constexpr struct {
  appservice::SystemContainerKind kind;
  const char* identifier;
} kSystemContainers[] = {
    {appservice::SystemContainerKind::Group, "systemgroup.com.apple.lsd"},
    {appservice::SystemContainerKind::Group, "systemgroup.com.apple.configurationprofiles"},
    {appservice::SystemContainerKind::Data, "com.apple.lsd"},
};

namespace fs = std::filesystem;

// Where the product keeps its programs on a rootless device.
constexpr char kProductBinFolder[] = "/var/jb/usr/local/zentara/bin";

// zntsim's own folder (build/bin), as the host sees it; empty when unknown.
fs::path builtBeside() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

std::optional<fs::path> findMachineProgram(const char* name) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Makes the device path a link to target. A link already there is replaced
// (so that init can run again); a real file is the device's own and stays.
bool linkDeviceProgram(const char* devicePath, const fs::path& target) {
  const fs::path link = znt::devicePath(devicePath);
  std::error_code error;
  if (fs::is_symlink(link, error)) fs::remove(link, error);
  if (fs::exists(link, error)) return true;
  fs::create_directories(link.parent_path(), error);
  fs::create_symlink(target, link, error);
  if (error) {
    std::cerr << "zntsim: device init: cannot link " << devicePath << ": " << error.message() << "\n";
    return false;
  }
  return true;
}

// Links the device's programs, each under `prefix` ("" for the system's own,
// "/var/jb" for the copies a rootless jailbreak brings: its shell is the one
// the toolkit runs commands with).
bool linkDevicePrograms(const std::string& prefix = "") {
  for (const auto& program : kMachinePrograms) {
    const auto target = findMachineProgram(program.name);
    if (!target) {
      std::cerr << "zntsim: device init: this machine has no " << program.name << "\n";
      return false;
    }
    if (!linkDeviceProgram((prefix + program.devicePath).c_str(), *target)) return false;
  }
  const fs::path beside = builtBeside();
  for (const auto& program : kStandInPrograms) {
    const fs::path target = beside / program.name;
    if (beside.empty() || ::access(target.c_str(), X_OK) != 0) {
      std::cerr << "zntsim: device init: " << program.name << " is not built beside zntsim\n";
      return false;
    }
    if (!linkDeviceProgram((prefix + program.devicePath).c_str(), target)) return false;
  }
  return true;
}

// The product's layout: its programs, its Lua modules and the tweaks, all
// under the jailbreak root ("/var/jb" on a rootless device). Programs are
// copied into the device rather than linked, so that a program's own path,
// as it sees it, lies inside the device (the libraries decide what to do from
// it).
constexpr char kJailbreakMarker[] = "/var/LIY";
constexpr char kSpringBoardApp[] = "/System/Library/CoreServices/SpringBoard.app";
constexpr struct {
  const char* productPath;  // under the jailbreak root
  const char* name;         // built beside zntsim
} kProductPrograms[] = {
    {"/usr/local/zentara/bin/lua", "lua"},
    {"/usr/local/zentara/bin/eventrecorder", "eventrecorder"},
};
constexpr char kProductModules[] = "/usr/local/zentara/lib/lua/5.3";
constexpr char kTweakFolder[] = "/Library/MobileSubstrate/DynamicLibraries";
// The SpringBoard libraries and their filters. The overlay is loaded into
// every program (it decides itself where it serves, where it is a client and
// where it does nothing); the controller only into SpringBoard.
constexpr struct {
  const char* name;
  const char* filterKey;
  const char* filterValue;
} kTweaks[] = {
    {"libzntdebugservice", "Bundles", "com.apple.Foundation"},
    {"libznthidrecorder", "Bundles", "com.apple.springboard"},
};

fs::path builtBesideZntsim() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path();
}

// Copies a program into the device: to a temporary name, then renamed over
// the old copy (which may be running).
bool installDeviceProgram(const std::string& devicePath, const fs::path& built) {
  const fs::path target = znt::devicePath(devicePath);
  const fs::path temporary = target.string() + ".new";
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (!error) fs::copy_file(built, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(temporary, target, error);
  if (error) {
    std::cerr << "zntsim: device init: cannot install " << devicePath << ": " << error.message() << "\n";
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

bool writePropertyList(const std::string& devicePath, const Value& value) {
  const auto data = propertyListFromValue(value, PropertyListFormat::Xml);
  if (data && writeDeviceFile(devicePath, *data)) return true;
  std::cerr << "zntsim: device init: cannot write " << devicePath << ": " << std::strerror(errno) << "\n";
  return false;
}

bool installProduct(bool rootless) {
  if (rootless && (!writeDeviceFile(kJailbreakMarker, "") || !createDeviceDirectories("/var/jb"))) {
    std::cerr << "zntsim: device init: cannot make the jailbreak root: " << std::strerror(errno) << "\n";
    return false;
  }
  if (rootless && !linkDevicePrograms("/var/jb")) return false;
  const fs::path bin = builtBesideZntsim();
  const fs::path lib = bin.parent_path() / "lib";
  if (!installDeviceProgram(std::string(kSpringBoardApp) + "/SpringBoard", bin / "SpringBoard") ||
      !writePropertyList(std::string(kSpringBoardApp) + "/Info.plist",
                         Dictionary{{"CFBundleIdentifier", "com.apple.springboard"},
                                    {"CFBundleExecutable", "SpringBoard"}})) {
    return false;
  }
  for (const auto& program : kProductPrograms) {
    if (!installDeviceProgram(jailbreakPath(program.productPath), bin / program.name)) return false;
  }
  // The Lua modules that are built, where the product's interpreter looks.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(lib / "lua" / "5.3", error)) {
    if (entry.path().extension() != ".so") continue;
    const std::string device = jailbreakPath(kProductModules) + "/" + entry.path().filename().string();
    if (!linkDeviceProgram(device.c_str(), fs::absolute(entry.path()))) return false;
  }
  if (!createDeviceDirectories(jailbreakPath(kTweakFolder))) {
    std::cerr << "zntsim: device init: cannot make the tweak folder: " << std::strerror(errno) << "\n";
    return false;
  }
  // The SpringBoard libraries that are built: not every build has both yet.
  for (const auto& tweak : kTweaks) {
    const fs::path built = lib / (std::string(tweak.name) + ".so");
    if (!fs::exists(built, error)) continue;
    const std::string device = jailbreakPath(kTweakFolder) + "/" + tweak.name;
    if (!linkDeviceProgram((device + ".dylib").c_str(), built) ||
        !writePropertyList(device + ".plist",
                           Dictionary{{"Filter", Dictionary{{tweak.filterKey, Array{tweak.filterValue}}}}})) {
      return false;
    }
  }
  return true;
}

// Writes a device file unless the device has one: a device's own stays.
bool writeDeviceFileOnce(std::string_view path, std::string_view content) {
  struct stat st {};
  if (::lstat(znt::devicePath(path).c_str(), &st) == 0) return true;
  if (writeDeviceFile(path, content)) return true;
  std::cerr << "zntsim: device init: cannot write " << path << ": " << std::strerror(errno) << "\n";
  return false;
}

// Hands the mobile user's folders to it. Only root can; another user's device
// keeps them as they are.
bool giveMobileItsFolders() {
  if (::geteuid() != 0) return true;
  const auto uid = deviceUserID("mobile");
  const auto gid = deviceGroupID("mobile");
  if (!uid || !gid) {
    std::cerr << "zntsim: device init: the device's databases have no user or group mobile\n";
    return false;
  }
  for (const char* folder : kMobileFolders) {
    if (::chown(znt::devicePath(folder).c_str(), *uid, *gid) != 0) {
      std::cerr << "zntsim: device init: cannot give " << folder << " to mobile: " << std::strerror(errno) << "\n";
      return false;
    }
  }
  return true;
}

bool makeSystemContainers() {
  for (const auto& container : kSystemContainers) {
    std::string error;
    if (!appservice::layOutSystemContainer(container.kind, container.identifier, &error)) {
      std::cerr << "zntsim: device init: " << error << "\n";
      return false;
    }
  }
  return true;
}

bool parseScreen(std::string_view text, DeviceProfile& profile) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  const std::string width(text.substr(0, x)), height(text.substr(x + 1));
  char* end = nullptr;
  const long w = std::strtol(width.c_str(), &end, 10);
  if (width.empty() || *end) return false;
  const long h = std::strtol(height.c_str(), &end, 10);
  if (height.empty() || *end || w <= 0 || h <= 0) return false;
  profile.screenWidthPixels = static_cast<double>(w);
  profile.screenHeightPixels = static_cast<double>(h);
  return true;
}

// text between single quotes, safe as one word of a POSIX shell.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The absolute, normal form of a folder named on the command line.
std::optional<std::string> absoluteFolder(const std::string& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) return std::nullopt;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

int deviceInit(std::span<const std::string> args) {
  if (args.empty()) return usageError("device init: which folder is the device root?");
  if (looksLikeOption(args[0])) return usageError("device init: '" + args[0] + "' is not a folder; the root comes first");
  DeviceProfile profile;
  bool rootless = true;
  bool activator = true;
  bool safariSettings = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--rootful") {
      rootless = false;
    } else if (args[i] == "--no-activator") {
      activator = false;
    } else if (args[i] == "--no-safari-settings") {
      safariSettings = false;
    } else if (args[i] == "--screen" && i + 1 < args.size()) {
      if (!parseScreen(args[++i], profile)) return usageError("device init: --screen takes WIDTHxHEIGHT in pixels");
    } else {
      return usageError("device init: unknown argument '" + args[i] + "'");
    }
  }
  std::error_code error;
  fs::create_directories(args[0], error);
  const auto root = absoluteFolder(args[0]);
  if (error || !root) {
    std::cerr << "zntsim: device init: cannot create " << args[0] << ": " << error.message() << "\n";
    return 1;
  }
  if (*root == "/") return usageError("device init: the machine's own / is no simulated device");
  ::setenv("ZNT_DEVICE_ROOT", root->c_str(), 1);
  // A device's "/" is open to every user, whose programs reach their files
  // through it (a temporary folder is made for its owner alone).
  if (::chmod(root->c_str(), 0755) != 0) {
    std::cerr << "zntsim: device init: cannot open " << *root << " to the device's users: " << std::strerror(errno)
              << "\n";
    return 1;
  }
  for (const char* folder : kDeviceFolders) {
    if (!createDeviceDirectories(folder)) {
      std::cerr << "zntsim: device init: cannot create " << folder << ": " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  if (!linkDevicePrograms()) return 1;
  if (!writeDeviceFileOnce("/etc/passwd", kUserDatabase) || !writeDeviceFileOnce("/etc/group", kGroupDatabase) ||
      !giveMobileItsFolders() || !makeSystemContainers() || !installProduct(rootless)) {
    return 1;
  }
  // Activator is a package of the device: installed unless asked otherwise.
  if (!activator) ::unlink(znt::devicePath(LAActivator::kInstalledMarkerPath).c_str());
  if (activator && !writeDeviceFile(LAActivator::kInstalledMarkerPath, "")) {
    std::cerr << "zntsim: device init: cannot install Activator: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (!profile.save()) {
    std::cerr << "zntsim: device init: cannot write the device profile: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (std::string why; !devicedata::layOutSystemData(&why)) {
    std::cerr << "zntsim: device init: " << why << "\n";
    return 1;
  }
  // Safari's settings bundle: its code is built beside zntsim's folder.
  const fs::path settingsCode = builtBeside().parent_path() / "lib/PreferenceBundles/MobileSafariSettings";
  if (std::string why; safariSettings && !devicedata::layOutSafariSettings(settingsCode.string(), &why)) {
    std::cerr << "zntsim: device init: " << why << "\n";
    return 1;
  }
  std::cout << "device ready; to use it in this shell: eval \"$(" << shellQuoted((builtBeside() / "zntsim").string())
            << " device env " << shellQuoted(*root) << ")\"\n";
  return 0;
}

// Prints the export lines that make a shell work on the device: its root, the
// build's programs and the device's product programs on PATH, the build's Lua
// modules on LUA_CPATH. In a sanitizer build the stock lua5.3 (not instrumented)
// needs the sanitizer runtimes preloaded to load the modules; a shell function
// does that for lua5.3 alone rather than preloading them into every program of
// the shell.
int deviceEnv(std::span<const std::string> args) {
  if (args.size() != 1 || looksLikeOption(args[0])) return usageError("device env takes the device ROOT");
  const auto root = absoluteFolder(args[0]);
  std::error_code error;
  if (!root || !fs::exists(fs::path(*root + DeviceProfile::kProfilePath), error)) {
    std::cerr << "zntsim: device env: " << args[0] << " is not a simulated device (make one with `zntsim device init "
              << args[0] << "`)\n";
    return kExitNoDevice;
  }
  const fs::path bin = builtBeside();
  const fs::path modules = (bin.parent_path() / "lib" / "lua" / "5.3").lexically_normal();
  std::cout << "export ZNT_DEVICE_ROOT=" << shellQuoted(*root) << "\n"
            << "export PATH=" << shellQuoted(bin.string()) << ":" << shellQuoted(*root + kProductBinFolder)
            << ":\"$PATH\"\n"
            << "export LUA_CPATH=" << shellQuoted((modules / "?.so").string() + ";;") << "\n";
  if (const std::string_view preload = ZNT_SANITIZER_PRELOAD; !preload.empty()) {
    std::cout << "lua5.3() { LD_PRELOAD=" << shellQuoted(preload) << " command lua5.3 \"$@\"; }\n";
  }
  return 0;
}

}  // namespace

std::vector<Command> deviceCommands() {
  return {
      {{"device", "init"}, "ROOT [--screen WIDTHxHEIGHT] [--rootful] [--no-activator] [--no-safari-settings]",
       "Makes ROOT a simulated device (screen in pixels, default 750x1334): its shell, file tools, launchctl, "
       "uicache and the app program, its accounts and system containers, the system data and daemons that clear "
       "works on (--no-safari-settings: without Safari's settings bundle), SpringBoard, Activator (unless "
       "--no-activator), and the product under the jailbreak root /var/jb (at / with --rootful): its lua "
       "interpreter, eventrecorder, Lua modules and the SpringBoard libraries that are built.",
       deviceInit, DeviceUse::none},
      {{"device", "env"}, "ROOT",
       "Prints the export lines that make a shell work on the device at ROOT: "
       "eval \"$(zntsim device env ROOT)\".",
       deviceEnv, DeviceUse::none},
  };
}

}  // namespace znt::sim
