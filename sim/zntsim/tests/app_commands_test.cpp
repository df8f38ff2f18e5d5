#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "znt/appservice/app_archive.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using Outcome = znt::testing::CommandResult;

// Runs zntsim with the case's device root; standard output is captured.
Outcome zntsim(const std::string& arguments) { return znt::testing::runZntsim(arguments + " 2>/dev/null"); }

class ZntsimApp : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(zntsim("device init " + znt::testing::shellQuoted(root_)).status, 0);
  }
};

TEST_F(ZntsimApp, AddedAppsAreListed) {
  const std::string icon = root_ + "/icon.png";
  znt::testing::writeFile(icon, std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
  const std::string entitlements = root_ + "/app.entitlements";
  znt::testing::writeFile(entitlements, *znt::propertyListFromValue(znt::Dictionary{{"get-task-allow", true}},
                                                                    znt::PropertyListFormat::Xml));

  const Outcome add = zntsim("app add --id com.example.maps --name 'Street Maps' --version 4.2 --icon '" + icon +
                         "' --entitlements '" + entitlements + "' --group group.example --plugin com.example.maps.w");
  ASSERT_EQ(add.status, 0);
  ASSERT_TRUE(add.output.starts_with("/var/containers/Bundle/Application/")) << add.output;
  ASSERT_TRUE(add.output.ends_with("/Street Maps.app\n")) << add.output;
  const std::string bundle = add.output.substr(0, add.output.size() - 1);
  EXPECT_EQ(znt::testing::readFile(hostPath(bundle + "/AppIcon60x60@2x.png")).substr(8), "pixels");
  const auto granted = znt::readDevicePropertyList(bundle.substr(0, bundle.size() - 4) + ".entitlements");
  ASSERT_TRUE(granted);
  EXPECT_EQ(*(*granted)["get-task-allow"], znt::Value(true));
  EXPECT_EQ(*(*granted)["com.apple.security.application-groups"], znt::Value(znt::Array{"group.example"}));

  ASSERT_EQ(zntsim("app add --id com.apple.calc --name Calculator --system").status, 0);
  const Outcome list = zntsim("app list");
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.output, "com.apple.calc\tCalculator\t1.0\t/Applications/Calculator.app\t-\n"
                         "com.apple.mobilesafari\tSafari\t16.0\t/Applications/Safari.app\t-\n"  // the device's own
                         "com.example.maps\tStreet Maps\t4.2\t" + bundle + "\t-\n");
  // The bundle's executable runs the device's app program.
  EXPECT_EQ(std::filesystem::read_symlink(hostPath(bundle + "/Street Maps")),
            std::filesystem::read_symlink(hostPath("/usr/libexec/zntapp")));
}

TEST_F(ZntsimApp, BadRequestsAreRefused) {
  const std::string text = root_ + "/not-a-png";
  znt::testing::writeFile(text, "hello");
  const std::string array = root_ + "/array.plist";
  znt::testing::writeFile(array, *znt::propertyListFromValue(znt::Array{1}, znt::PropertyListFormat::Xml));
  ASSERT_EQ(zntsim("app add --id com.example.a --name A").status, 0);

  struct Row {
    std::string arguments;
    int status;
  };
  const std::vector<Row> rows = {
      {"app add --name A", 2},
      {"app add --id com.example.b", 2},
      {"app add --id com.example.b --name", 2},
      {"app add --id com.example.b --name B --colour red", 2},
      {"app list extra", 2},
      {"app add --id com.example.a --name Again", 1},
      {"app add --id com.example.b --name B --icon '" + text + "'", 1},
      {"app add --id com.example.b --name B --icon '" + root_ + "/missing.png'", 1},
      {"app add --id com.example.b --name B --entitlements '" + array + "'", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    EXPECT_EQ(zntsim(row.arguments).status, row.status);
  }
  // Nothing of the refused apps was laid out.
  EXPECT_EQ(zntsim("app list").output.find("com.example.b"), std::string::npos);
}

TEST_F(ZntsimApp, ArchivesHoldOneApp) {
  const std::string archive = root_ + "/notes.ipa";
  ASSERT_EQ(zntsim("app archive --id com.example.notes --name Notes --version 3.0 '" + archive + "'").status, 0);
  std::string error;
  const auto app = znt::appservice::readAppArchive(archive, &error);
  ASSERT_TRUE(app) << error;
  EXPECT_EQ(app->identifier, "com.example.notes");
  EXPECT_EQ(app->name, "Notes");
  EXPECT_EQ(app->version, "3.0");
  EXPECT_EQ(app->bundleName, "Notes");

  for (const char* bad : {"app archive --id a --name N", "app archive --name N x.ipa", "app archive --id a x.ipa",
                          "app archive --id a --name 'N/M' x.ipa", "app archive --id a --name N x.ipa y.ipa"}) {
    EXPECT_EQ(zntsim(bad).status, 2) << bad;
  }
}

TEST_F(ZntsimApp, AddNeedsADeviceRoot) {
  ::unsetenv("ZNT_DEVICE_ROOT");
  EXPECT_EQ(zntsim("app add --id com.example.a --name A").status, 3) << "no device named";
  ::setenv("ZNT_DEVICE_ROOT", root_.c_str(), 1);
}

}  // namespace
