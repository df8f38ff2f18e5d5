// The app module in the stock lua5.3, on a device laid out by zntsim.

#include <string>

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::testing::shellQuoted;

class LuaAppEndToEnd : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(znt::testing::runZntsim("device init " + shellQuoted(root_)).status, 0);
  }
};

std::string zntsim(const std::string& arguments) {
  const auto out = znt::testing::runZntsim(arguments);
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
      zntsim("app add --id com.example.notes --name Notes --version 2.1 --icon " + shellQuoted(icon) +
             " --entitlements " + shellQuoted(entitlements) +
             " --group group.example.shared --plugin com.example.notes.widget");
  zntsim("app add --id com.example.bare --name Bare");
  zntsim("app add --id com.apple.calc --name Calculator --version 16.0 --system");

  const std::string command = znt::testing::stockLuaCommand() + " " +
                              shellQuoted(znt::testing::sourcePath("lua/app/tests/e2e/bundle_queries.lua")) + " " +
                              shellQuoted(notes) + " " + shellQuoted(icon) + " 2>&1";
  const auto run = znt::testing::runShellCommand(command);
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
