// A fixture for the touch library's in-process tests: a temporary device with
// a 600 x 900 pixel screen, a fresh Lua state with the `touch` module
// required, and the process-wide state (orientation, finger pool, injection
// service log) back as in a new process.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

#include "znt/foundation/value.h"
#include "znt/simulatetouch/simulate_touch.h"
#include "znt/testing/device_root_fixture.h"

extern "C" int luaopen_touch(lua_State* L);
extern "C" int luaopen_key(lua_State* L);

namespace znt::touch::testing {

class TouchTest : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; returns "" on success or the error message without the
  // position of the failing line.
  std::string run(const std::string& code);
  // Runs a chunk that must succeed and returns its results as text, one
  // per result, joined with ",": integers as "7", floats with "%.14g" plus
  // "f" ("0.5f"), strings as themselves, booleans and nil by name.
  std::string eval(const std::string& code);
  // Closes the Lua state now (runs the module collectors).
  void closeState();

  // The event-stream records sent since the last call, oldest first.
  std::vector<Value> takeRecords();
  // Every injection-service call since the last call.
  std::vector<SimulateTouchCall> takeCalls();

  // Seconds that running the chunk took (it must succeed).
  double timed(const std::string& code);

  lua_State* L = nullptr;
};

// Checks the kind of every number in a record against its key: "id" and
// "finger" signed 32-bit, "mask" unsigned 32-bit, everything else double.
void expectNumberKinds(const Value& value, const std::string& where = "record");

// An entry as the module builds it, for comparisons (Value equality ignores
// number kinds; kinds are checked apart).
Value entry(int finger, const char* phase, double x, double y, double pressure, double twist, std::uint32_t mask = 0);
Value plain(double timeOffset, Array touches);
Value record(Array events);

}  // namespace znt::touch::testing
