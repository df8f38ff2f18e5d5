// zntsim app ...: installed apps of the simulated device.
//
// "app add" lays an app out as the device has it after an installation
// (bundle, data container, group and plug-in containers, entitlements; see
// znt/appservice/layout.h) and prints its bundle path; "app list" prints one
// line per installed app: identifier, name, version and bundle path, separated
// by tabs, in the app service's order.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "command.h"
#include "znt/appservice/container_manager.h"
#include "znt/appservice/layout.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/property_list.h"

namespace znt::sim {

namespace {

// The whole content of a host file.
std::optional<std::string> readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int failure(const std::string& message) {
  std::cerr << "zntsim: app add: " << message << "\n";
  return 1;
}

int appAdd(std::span<const std::string> args) {
  appservice::AppLayout app;
  std::optional<std::string> iconFile, entitlementsFile;
  bool named = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--system") {
      app.system = true;
      continue;
    }
    if (i + 1 >= args.size() || looksLikeOption(args[i + 1])) return usageError("app add: " + option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--id") {
      app.identifier = value;
    } else if (option == "--name") {
      app.name = value;
      named = true;
    } else if (option == "--version") {
      app.version = value;
    } else if (option == "--icon") {
      iconFile = value;
    } else if (option == "--entitlements") {
      entitlementsFile = value;
    } else if (option == "--group") {
      app.groups.push_back(value);
    } else if (option == "--plugin") {
      app.plugins.push_back(value);
    } else {
      return usageError("app add: unknown argument '" + option + "'");
    }
  }
  if (app.identifier.empty() || !named || app.name.empty()) return usageError("app add: --id and --name are needed");

  if (iconFile) {
    const auto png = readHostFile(*iconFile);
    if (!png) return failure("cannot read " + *iconFile);
    if (!png->starts_with("\x89PNG\r\n\x1a\n")) return failure(*iconFile + " is not a PNG image");
    app.iconPng = Bytes(png->begin(), png->end());
  }
  if (entitlementsFile) {
    const auto data = readHostFile(*entitlementsFile);
    if (!data) return failure("cannot read " + *entitlementsFile);
    std::string why;
    auto entitlements = valueFromPropertyList(*data, &why);
    if (!entitlements || !entitlements->asDictionary()) {
      return failure(*entitlementsFile + " is not a property list of a dictionary" + (why.empty() ? "" : ": " + why));
    }
    app.entitlements = std::move(*entitlements->asDictionary());
  }

  std::string error;
  const auto bundle = appservice::layOutApp(app, &error);
  if (!bundle) return failure(error);
  std::cout << *bundle << "\n";
  return 0;
}

int appList(std::span<const std::string> args) {
  if (!args.empty()) return usageError("app list takes no arguments");
  auto& manager = TFContainerManager::sharedClient();
  for (const auto& identifier : manager.appIdentifiersWithOptions(TFAppItemOptions::NameSearch)) {
    const auto item = manager.appItemForIdentifier(identifier);
    if (!item) continue;  // removed meanwhile
    std::cout << item->identifier() << "\t" << item->name() << "\t" << item->version() << "\t" << item->bundlePath()
              << "\n";
  }
  return 0;
}

}  // namespace

std::vector<Command> appCommands() {
  return {
      {{"app", "add"},
       "--id ID --name NAME [--version V] [--icon PNG] [--entitlements PLIST] [--group GROUP_ID]... "
       "[--plugin PLUGIN_ID]... [--system]",
       "Installs an app on the device in ZNT_DEVICE_ROOT (--system: under /Applications); prints its bundle path.",
       appAdd},
      {{"app", "list"}, "", "Lists the installed apps: identifier, name, version, bundle path.", appList},
  };
}

}  // namespace znt::sim
