// Runs a Lua script in the stock lua5.3 on the case's simulated device, the
// way a script author would (znt/testing/commands.h: the built modules on
// LUA_CPATH, sanitizer runtimes preloaded in the sanitizer build, leak
// checking on), with the injection service's calls logged to a file.
#pragma once

#include <string>
#include <vector>

namespace znt::touch::testing {

struct LuaRun {
  int status = -1;      // exit status, or -1 when the interpreter did not exit normally
  std::string output;   // standard output
  std::string errors;   // standard error
  std::vector<std::string> log;  // the ZNT_SIMULATETOUCH_LOG lines, without their line ends
};

// Runs `script` (Lua source) with the device root of the environment; `folder`
// is a scratch folder for the script, its errors and the log.
LuaRun runStockLua(const std::string& folder, const std::string& script);

}  // namespace znt::touch::testing
