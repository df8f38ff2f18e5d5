#include "znt/uikit/ui_screen.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"

namespace znt {

namespace {

// One main screen per device root seen by this process. Screens live until
// the process ends (or the library holding this code is unloaded), so
// references handed out stay valid; a process meets a handful of device roots
// at most (tests: one per case).
struct ScreenTable {
  std::mutex mutex;
  std::string lastRoot;
  const UIScreen* last = nullptr;
  std::map<std::string, std::unique_ptr<UIScreen>> byRoot;
  std::vector<std::unique_ptr<UIScreen>> forgotten;  // still referenced, perhaps
};

ScreenTable& screens() {
  static ScreenTable table;
  return table;
}

}  // namespace

const UIScreen& UIScreen::mainScreen() {
  ScreenTable& table = screens();
  std::string root = deviceRoot();
  std::lock_guard lock(table.mutex);
  if (table.last && root == table.lastRoot) return *table.last;
  auto& screen = table.byRoot[root];
  if (!screen) {
    const DeviceProfile profile = DeviceProfile::load();
    screen.reset(new UIScreen(CGRect{{0, 0}, {profile.screenWidthPixels, profile.screenHeightPixels}},
                              profile.screenScale));
  }
  table.last = screen.get();
  table.lastRoot = std::move(root);
  return *table.last;
}

void UIScreen::forgetScreens() {
  ScreenTable& table = screens();
  std::lock_guard lock(table.mutex);
  // Screens already handed out must stay alive: move them aside.
  for (auto& [root, screen] : table.byRoot) table.forgotten.push_back(std::move(screen));
  table.byRoot.clear();
  table.last = nullptr;
  table.lastRoot.clear();
}

}  // namespace znt
