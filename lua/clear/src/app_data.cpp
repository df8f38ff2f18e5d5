// clear.app_data, clear.cookies, clear.pasteboard and clear.all_photos: data
// kept in folders, removed and recreated with the owners their daemons expect.
//
//   clear.app_data("com.example.app")  --> true, nil | false, message
//   clear.cookies()                    --> true, nil | false, message
//   clear.pasteboard()                 --> restarted, nil | false, message
//   clear.all_photos()                 --> true, nil | false, message

#include <chrono>
#include <string>
#include <thread>

#include "clear_functions.h"
#include "clear_support.h"
#include "system_commands.h"
#include "znt/appservice/container_manager.h"
#include "znt/foundation/device_root.h"
#include "znt/photos/photos.h"
#include "znt/shared/process_queries.h"

namespace znt::clear {

namespace {

constexpr char kSafariIdentifier[] = "com.apple.mobilesafari";
constexpr char kPasteboardStorePath[] = "/var/mobile/Library/Caches/com.apple.Pasteboard";
constexpr const char* kSafariStateFiles[] = {
    "/var/mobile/Library/Safari/BrowserState.db",     "/var/mobile/Library/Safari/BrowserState.db-shm",
    "/var/mobile/Library/Safari/BrowserState.db-wal", "/var/mobile/Library/Safari/History.db",
    "/var/mobile/Library/Safari/History.db-shm",      "/var/mobile/Library/Safari/History.db-wal",
};

// How often app_data asks a running app to quit, and how long it waits after
// each request.
constexpr int kTerminateTries = 10;
constexpr auto kTerminateWait = std::chrono::milliseconds(500);

// Removes a folder and makes it again, empty, for mobile:mobile with mode
// 0755. False and the message of the step that failed.
bool recreateMobileFolder(const std::string& devicePath, std::string* message) {
  if (!removeDeviceItem(devicePath, message)) return false;
  const auto mobile = deviceOwner("mobile", "mobile");
  if (!mobile) {
    *message = "The device has no user and group \"mobile\"";
    return false;
  }
  return createOwnedFolder(devicePath, 0755, *mobile, message);
}

}  // namespace

int appData(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::string identifier(text, length);
  auto& manager = TFContainerManager::sharedClient();
  TFContainerError error;
  const auto item = manager.appItemForIdentifier(identifier, TFAppItemOptions::None, &error);
  if (!item) return pushFailure(L, error.localizedDescription);
  for (int i = 0; i < kTerminateTries; ++i) {
    item->terminate();
    std::this_thread::sleep_for(kTerminateWait);
    if (!item->isRunning()) break;
  }
  if (!manager.clearAppItem(*item, &error)) return pushFailure(L, error.localizedDescription);
  return pushSuccess(L);
}

int cookies(lua_State* L) {
  (void)TFProcessIDOfApplicationXPC(kSafariIdentifier, true);
  for (const char* file : kSafariStateFiles) {
    std::string ignored;
    removeDeviceItem(file, &ignored);
  }
  TFContainerError error;
  const auto safari = TFContainerManager::sharedClient().appItemForIdentifier(kSafariIdentifier, &error);
  if (!safari) return pushFailure(L, error.localizedDescription);
  std::string message;
  if (safari->dataContainer().empty()) return pushFailure(L, "Safari has no data container");
  if (!recreateMobileFolder(safari->dataContainer() + "/Library/Cookies/", &message)) return pushFailure(L, message);
  return pushSuccess(L);
}

int pasteboard(lua_State* L) {
  std::string message;
  if (!recreateMobileFolder(kPasteboardStorePath, &message)) return pushFailure(L, message);
  lua_pushboolean(L, runDeviceCommand(kPasteboardCommand));
  lua_pushnil(L);
  return 2;
}

int allPhotos(lua_State* L) {
  const auto assets = photos::PHAsset::fetchAssetsWithOptions(nullptr);
  photos::PHError error;
  const bool done = photos::PHPhotoLibrary::sharedPhotoLibrary().performChangesAndWait(
      [&] { photos::PHAssetChangeRequest::deleteAssets(assets); }, &error);
  if (!done) return pushFailure(L, error.localizedDescription);
  return pushSuccess(L);
}

}  // namespace znt::clear
