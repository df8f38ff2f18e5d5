#include "znt/testing/commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "znt/testing/files.h"

namespace znt::testing {

std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

CommandResult runShellCommand(const std::string& commandLine) {
  std::string outputPath = makeTempDirectory("znt-command") + "/stdout";
  const int status = std::system(("( " + commandLine + " ) >" + shellQuoted(outputPath)).c_str());
  CommandResult result;
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = readFile(outputPath);
  removeTree(outputPath.substr(0, outputPath.rfind('/')));
  return result;
}

CommandResult runZntsim(const std::string& arguments) {
  return runShellCommand(shellQuoted(buildPath("bin/zntsim")) + " " + arguments);
}

std::string stockLuaCommand() {
  std::string command = "env LUA_CPATH=" + shellQuoted(std::string(ZNT_LUA_MODULE_DIR) + "/?.so");
  if (const std::string preload = ZNT_SANITIZER_PRELOAD; !preload.empty()) {
    command += " LD_PRELOAD=" + shellQuoted(preload);
  }
  return command + " " + shellQuoted(ZNT_LUA_INTERPRETER);
}

}  // namespace znt::testing
