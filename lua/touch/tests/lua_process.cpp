#include "lua_process.h"

#include <fstream>
#include <sstream>

#include "znt/testing/commands.h"
#include "znt/testing/files.h"

namespace znt::touch::testing {

LuaRun runStockLua(const std::string& folder, const std::string& script) {
  using znt::testing::shellQuoted;
  const std::string scriptPath = folder + "/script.lua";
  const std::string logPath = folder + "/simulatetouch.jsonl";
  const std::string errorPath = folder + "/errors";
  znt::testing::writeFile(scriptPath, script);
  const auto result = znt::testing::runShellCommand("ZNT_SIMULATETOUCH_LOG=" + shellQuoted(logPath) + " " +
                                                    znt::testing::stockLuaCommand() + " " + shellQuoted(scriptPath) +
                                                    " 2>" + shellQuoted(errorPath));
  LuaRun run;
  run.status = result.status;
  run.output = result.output;
  std::ifstream errors(errorPath);
  std::stringstream text;
  text << errors.rdbuf();
  run.errors = text.str();
  std::ifstream log(logPath);
  for (std::string line; std::getline(log, line);) run.log.push_back(line);
  return run;
}

}  // namespace znt::touch::testing
