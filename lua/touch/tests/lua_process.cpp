#include "lua_process.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "znt/testing/files.h"

namespace znt::touch::testing {

namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int exitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

LuaRun runStockLua(const std::string& folder, const std::string& script) {
  const std::string scriptPath = folder + "/script.lua";
  const std::string logPath = folder + "/simulatetouch.jsonl";
  znt::testing::writeFile(scriptPath, script);
  std::string command = "env LUA_CPATH=" + quoted(std::string(ZNT_LUA_MODULE_DIR) + "/?.so") +
                        " ZNT_SIMULATETOUCH_LOG=" + quoted(logPath);
  if (const std::string preload = ZNT_SANITIZER_PRELOAD; !preload.empty()) {
    command += " LD_PRELOAD=" + quoted(preload);
  }
  command += " " + quoted(ZNT_LUA_INTERPRETER) + " " + quoted(scriptPath) + " >" + quoted(folder + "/out") + " 2>" +
             quoted(folder + "/err");
  LuaRun run;
  run.status = exitStatus(std::system(command.c_str()));
  run.output = readAll(folder + "/out");
  run.errors = readAll(folder + "/err");
  std::ifstream log(logPath);
  for (std::string line; std::getline(log, line);) run.log.push_back(line);
  return run;
}

int runZntsim(const std::string& arguments) {
  return exitStatus(std::system((quoted(ZNT_ZNTSIM) + " " + arguments + " 2>/dev/null").c_str()));
}

}  // namespace znt::touch::testing
