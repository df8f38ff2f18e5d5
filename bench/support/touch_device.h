// A scratch simulated device with the touch module open in a fresh Lua state,
// for the touch benchmarks.
//
// The device root is a new temporary folder with the default profile; the
// injection service keeps a short call log and writes no log file, so that the
// figures are the module's own work (checks, the record, the hand-over), not
// the cost of keeping thousands of old records. The global `touch` is the
// module. Everything is taken down when the object goes.
#pragma once

#include <lua.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "znt/foundation/device_profile.h"
#include "znt/simulatetouch/simulate_touch.h"

extern "C" int luaopen_touch(lua_State* L);

namespace znt::bench {

class TouchDevice {
 public:
  TouchDevice() {
    std::string folder = (std::filesystem::temp_directory_path() / "znt-bench-touch.XXXXXX").string();
    if (::mkdtemp(folder.data())) folder_ = folder;
    ::setenv("ZNT_DEVICE_ROOT", folder_.c_str(), 1);
    ::unsetenv("ZNT_SIMULATETOUCH_LOG");
    ready_ = !folder_.empty() && DeviceProfile{}.save();
    SimulateTouch::sharedClient().setCallLogCapacity(16);
    L_ = luaL_newstate();
    luaL_openlibs(L_);
    luaL_requiref(L_, "touch", luaopen_touch, 1);
    lua_pop(L_, 1);
  }
  ~TouchDevice() {
    lua_close(L_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  TouchDevice(const TouchDevice&) = delete;
  TouchDevice& operator=(const TouchDevice&) = delete;

  // False when the device could not be made.
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] lua_State* state() const { return L_; }

 private:
  std::string folder_;
  bool ready_ = false;
  lua_State* L_ = nullptr;
};

}  // namespace znt::bench
