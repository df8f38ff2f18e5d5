// zntsim app ...: installed apps of the simulated device.
//
// "app add" lays an app out as the device has it after an installation
// (bundle, data container, group and plug-in containers, entitlements; see
// znt/appservice/layout.h) and prints its bundle path; "app list" prints one
// line per installed app: identifier, name, version, bundle path and network
// access ("granted" or "-"), separated by tabs, in the app service's order.
// "app archive" writes an app archive that install reads; "app urls" prints
// the URLs the app service opened, one "identifier<TAB>url" line each.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "command.h"
#include "znt/appservice/app_archive.h"
#include "znt/appservice/container_manager.h"
#include "znt/appservice/layout.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/property_list.h"

namespace znt::sim {

namespace {

int failure(const std::string& message, std::string_view command = "app add") {
  std::cerr << "zntsim: " << command << ": " << message << "\n";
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
    if (option == "--stubborn") {
      app.ignoresTermination = true;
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
    } else if (option == "--url-scheme") {
      app.urlSchemes.push_back(value);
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
              << "\t" << (TFContainerManager::hasNetworkAccess(identifier) ? "granted" : "-") << "\n";
  }
  return 0;
}

int appArchive(std::span<const std::string> args) {
  std::string identifier, name, version = "1.0", out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (!option.starts_with("--")) {
      if (!out.empty()) return usageError("app archive: one archive at a time");
      out = option;
      continue;
    }
    if (i + 1 >= args.size()) return usageError("app archive: " + option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--id") {
      identifier = value;
    } else if (option == "--name") {
      name = value;
    } else if (option == "--version") {
      version = value;
    } else {
      return usageError("app archive: unknown argument '" + option + "'");
    }
  }
  if (identifier.empty() || name.empty() || out.empty()) {
    return usageError("app archive: --id, --name and the archive's path are needed");
  }
  if (name.find('/') != std::string::npos) return usageError("app archive: a name holds no '/'");
  std::string error;
  if (!appservice::writeArchive(out, appservice::appArchiveEntries(identifier, name, version), &error)) {
    return failure(error, "app archive");
  }
  return 0;
}

int appUrls(std::span<const std::string> args) {
  if (!args.empty()) return usageError("app urls takes no arguments");
  for (const auto& [identifier, url] : TFContainerManager::openedURLs()) std::cout << identifier << "\t" << url << "\n";
  return 0;
}

}  // namespace

std::vector<Command> appCommands() {
  return {
      {{"app", "add"},
       "--id ID --name NAME [--version V] [--icon PNG] [--entitlements PLIST] [--group GROUP_ID]... "
       "[--plugin PLUGIN_ID]... [--url-scheme SCHEME]... [--stubborn] [--system]",
       "Installs an app on the device in ZNT_DEVICE_ROOT (--system: under /Applications; --stubborn: it ignores "
       "requests to quit); prints its bundle path.",
       appAdd},
      {{"app", "list"}, "", "Lists the installed apps: identifier, name, version, bundle path, network access.",
       appList},
      {{"app", "archive"}, "--id ID --name NAME [--version V] OUT.ipa",
       "Writes an app archive (a zip of Payload/NAME.app) that app.install installs.", appArchive,
       DeviceUse::none},
      {{"app", "urls"}, "", "Lists the URLs the app service opened: identifier of the app, URL.", appUrls},
  };
}

}  // namespace znt::sim
