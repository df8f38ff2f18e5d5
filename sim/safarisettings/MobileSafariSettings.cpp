// Safari's settings bundle for the simulated device:
// "/System/Library/PreferenceBundles/MobileSafariSettings.bundle".
//
// Loading it registers the classes the clear module works with:
//
//   SafariSettingsController   -safariClearHistoryAndData removes Safari's
//                              history and website data from its data
//                              container, as the Settings button does, and
//                              leaves a new empty history store behind,
//                              owned by whoever cleared it (the effective
//                              user), as Safari's own store would be.
//   PSSSSubscriptionManagerInternal
//                              -removeWebSubscriptionServicesCreatedAfterDate:
//                              and
//   DOCDownloadSettings        -fetchProviders: services of Settings that
//                              only work inside the Settings app. Here they
//                              answer what they would there ("removed", the
//                              download providers); the clear module
//                              replaces both with methods that do nothing,
//                              since outside Settings they would hang.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "znt/appservice/container_manager.h"
#include "znt/foundation/device_root.h"
#include "znt/runtime/runtime.h"

namespace {

using znt::Array;
using znt::Value;

constexpr char kSafariIdentifier[] = "com.apple.mobilesafari";

void clearHistoryAndData() {
  const auto safari = TFContainerManager::sharedClient().appItemForIdentifier(kSafariIdentifier);
  if (!safari || safari->dataContainer().empty()) return;
  namespace fs = std::filesystem;
  const fs::path library = znt::devicePath(safari->dataContainer() + "/Library");
  std::error_code ignored;
  for (const char* name : {"History.db", "History.db-shm", "History.db-wal"}) {
    fs::remove(library / "Safari" / name, ignored);
  }
  fs::remove_all(library / "WebKit" / "WebsiteData", ignored);
  // Safari opens an empty store at once; it belongs to the user that cleared.
  std::ofstream(library / "Safari" / "History.db") << "";
}

[[gnu::constructor]] void registerSettingsClasses() {
  auto& controller = znt::runtime::registerClass("SafariSettingsController");
  controller.addMethod("safariClearHistoryAndData", [](const Value&, const Array&) {
    clearHistoryAndData();
    return Value();
  });
  auto& subscriptions = znt::runtime::registerClass("PSSSSubscriptionManagerInternal");
  subscriptions.addMethod("removeWebSubscriptionServicesCreatedAfterDate:",
                          [](const Value&, const Array&) { return Value("removed"); });
  auto& downloads = znt::runtime::registerClass("DOCDownloadSettings");
  downloads.addMethod("fetchProviders", [](const Value&, const Array&) {
    return Value(Array{"com.apple.CloudDocs.iCloudDriveFileProvider", "com.apple.FileProvider.LocalStorage"});
  });
}

}  // namespace
