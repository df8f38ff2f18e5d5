// Runs a Lua script in the stock lua5.3 on the case's simulated device, the
// way a script author would, with the built touch.so on LUA_CPATH and the
// injection service's calls logged to a file.
//
// In the sanitizer build the interpreter is not instrumented but loads our
// instrumented module, so the sanitizer runtimes are preloaded. LeakSanitizer
// stays on: the stock interpreter closes its state at exit, so a leak it finds
// is ours.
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
// is a scratch folder for the script, its output and the log.
LuaRun runStockLua(const std::string& folder, const std::string& script);

// Runs `zntsim` with arguments (each quoted); returns its exit status.
int runZntsim(const std::string& arguments);

}  // namespace znt::touch::testing
