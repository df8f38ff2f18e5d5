// The app module in the stock lua5.3, on a device laid out by zntsim.
//
// In the sanitizer build the interpreter, which is not built with the
// sanitizers, gets their runtimes preloaded (ZNT_SANITIZER_PRELOAD); leak
// checking stays on, since the interpreter closes its state before it exits.

#include <cstdio>
#include <string>

#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using LuaAppEndToEnd = znt::testing::DeviceRootTest;

struct Outcome {
  int status;
  std::string output;
};

Outcome runCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string zntsim(const std::string& arguments) {
  const Outcome out = runCommand(quoted(znt::testing::buildPath("bin/zntsim")) + " " + arguments);
  EXPECT_EQ(out.status, 0) << arguments;
  return out.output.substr(0, out.output.find('\n'));
}

TEST_F(LuaAppEndToEnd, ScriptReadsInstalledApps) {
  const std::string icon = root_ + "/icon.png";
  znt::testing::writeFile(icon, std::string("\x89PNG\r\n\x1a\n\0icon", 13));
  const std::string entitlements = root_ + "/notes.entitlements";
  znt::testing::writeFile(entitlements,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>get-task-allow</key><true/></dict></plist>\n");
  const std::string notes =
      zntsim("app add --id com.example.notes --name Notes --version 2.1 --icon " + quoted(icon) +
             " --entitlements " + quoted(entitlements) +
             " --group group.example.shared --plugin com.example.notes.widget");
  zntsim("app add --id com.example.bare --name Bare");
  zntsim("app add --id com.apple.calc --name Calculator --version 16.0 --system");

  std::string command = "env LUA_CPATH=" + quoted(std::string(ZNT_LUA_MODULE_DIR) + "/?.so");
  if (const std::string preload = ZNT_SANITIZER_PRELOAD; !preload.empty()) command += " LD_PRELOAD=" + quoted(preload);
  command += " " + quoted(ZNT_LUA_INTERPRETER) + " " +
             quoted(znt::testing::sourcePath("lua/app/tests/e2e/bundle_queries.lua")) + " " + quoted(notes) + " " +
             quoted(icon) + " 2>&1";
  const Outcome run = runCommand(command);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "items nil\n"
            "version 2.1 16.0\n"
            "names Notes Calculator\n"
            "icon bytes 13 nil\n"
            "entitlements true group.example.shared nil\n"
            "info com.example.notes Notes true\n"
            "destroyed bad argument #1 to 'app.bundle_path' (app_item destroyed) <deallocated>\n"
            "argument bad argument #1 to 'app.bundle_path' (string expected, got table)\n"
            "missing nil nil\n");
}

}  // namespace
