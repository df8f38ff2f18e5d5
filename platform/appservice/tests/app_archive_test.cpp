// Installing app archives and uninstalling apps, through the app service.

#include <gtest/gtest.h>

#include <filesystem>

#include "znt/appservice/app_archive.h"
#include "znt/appservice/container_manager.h"
#include "znt/appservice/layout.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::appservice::ArchiveEntry;

class AppArchiveTest : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    std::filesystem::create_directories(hostPath("/usr/libexec"));
    std::filesystem::create_symlink(znt::testing::buildPath("bin/zntapp"),
                                    hostPath(std::string(znt::appservice::kAppProgramPath)));
  }

  static TFContainerManager& manager() { return TFContainerManager::sharedClient(); }

  // Writes an archive at a device path.
  void writeArchive(const std::string& devicePath, const std::vector<ArchiveEntry>& entries) const {
    std::string error;
    std::filesystem::create_directories(std::filesystem::path(hostPath(devicePath)).parent_path());
    ASSERT_TRUE(znt::appservice::writeArchive(hostPath(devicePath), entries, &error)) << error;
  }

  // Every file and folder under the device root, for "nothing changed".
  [[nodiscard]] std::vector<std::string> deviceTree() const {
    std::vector<std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      tree.push_back(entry.path().string());
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  }
};

TEST_F(AppArchiveTest, AnArchiveIsLaidOutAsZntsimAppAddDoes) {
  auto entries = znt::appservice::appArchiveEntries("com.example.maps", "Maps", "4.2");
  // What an archive adds: a URL type in its Info.plist, resources, entitlements.
  entries[0].content = *znt::propertyListFromValue(
      znt::Dictionary{{"CFBundleIdentifier", "com.example.maps"},
                      {"CFBundleDisplayName", "Street Maps"},
                      {"CFBundleShortVersionString", "4.2"},
                      {"CFBundleExecutable", "Maps"},
                      {"CFBundleURLTypes", znt::Array{znt::Dictionary{{"CFBundleURLSchemes", znt::Array{"maps"}}}}}},
      znt::PropertyListFormat::Binary);
  entries.push_back({"Payload/Maps.app/Base.lproj/Main.strings", "\"a\" = \"b\";", false});
  entries.push_back({"Payload/Maps.app/archived-expanded-entitlements.xcent",
                     *znt::propertyListFromValue(
                         znt::Dictionary{{"com.apple.security.application-groups", znt::Array{"group.maps"}}},
                         znt::PropertyListFormat::Xml),
                     false});
  entries.push_back({"iTunesMetadata.plist", "not installed", false});
  writeArchive("/var/mobile/maps.ipa", entries);

  TFContainerError error;
  ASSERT_TRUE(manager().installIPAArchiveAtPath("/var/mobile/maps.ipa", true, &error)) << error.localizedDescription;
  EXPECT_TRUE(std::filesystem::exists(hostPath("/var/mobile/maps.ipa")));  // never removed

  const auto item = manager().appItemForIdentifier("com.example.maps");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name(), "Street Maps");
  EXPECT_EQ(item->version(), "4.2");
  EXPECT_TRUE(item->bundlePath().ends_with("/Maps.app")) << item->bundlePath();
  EXPECT_EQ(znt::testing::readFile(hostPath(item->bundlePath() + "/Base.lproj/Main.strings")), "\"a\" = \"b\";");
  EXPECT_EQ(std::filesystem::read_symlink(hostPath(item->bundlePath() + "/Maps")),
            znt::testing::buildPath("bin/zntapp"));  // the archive's executable cannot run here
  EXPECT_FALSE(item->dataContainer().empty());
  EXPECT_TRUE(item->groupContainers().contains(znt::Value("group.maps")));
  EXPECT_TRUE(manager().openSensitiveURLWithString("maps://here", &error)) << error.localizedDescription;
  EXPECT_TRUE(manager().terminateAppWithIdentifier("com.example.maps"));

  // The same app again is refused; uninstalling removes it whole, once.
  EXPECT_FALSE(manager().installIPAArchiveAtPath("/var/mobile/maps.ipa", false, &error));
  EXPECT_TRUE(error.localizedDescription.find("com.example.maps is already installed") != std::string::npos)
      << error.localizedDescription;
  const std::string dataContainer = item->dataContainer();
  ASSERT_TRUE(manager().uninstallApplicationWithIdentifier("com.example.maps", &error)) << error.localizedDescription;
  EXPECT_FALSE(std::filesystem::exists(hostPath(item->bundlePath())));
  EXPECT_FALSE(std::filesystem::exists(hostPath(dataContainer)));
  EXPECT_TRUE(znt::appservice::containerPath(znt::appservice::kGroupContainersFolder, "group.maps").empty());
  EXPECT_FALSE(manager().uninstallApplicationWithIdentifier("com.example.maps", &error));
  EXPECT_EQ(error.localizedDescription, "No app with identifier com.example.maps is installed");
}

TEST_F(AppArchiveTest, BrokenOrEscapingArchivesLeaveNothingBehind) {
  const std::string app = "Payload/Bad.app/";
  const auto good = znt::appservice::appArchiveEntries("com.example.bad", "Bad", "1.0");
  auto with = [&good](std::vector<ArchiveEntry> more) {
    auto entries = good;
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  struct Row {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string message;  // after "Cannot install /var/mobile/bad.ipa: "
  };
  const std::vector<Row> rows = {
      {"no app", {{"Payload/readme.txt", "x"}}, "the app archive holds no app (Payload/<Name>.app)"},
      {"two apps", with({{"Payload/Other.app/Info.plist", "x"}}),
       "the app archive holds more than one app (Payload/Bad.app/, Payload/Other.app/)"},
      {"no Info.plist", {{app + "Bad", "x"}}, "the app in the archive has no Info.plist (Payload/Bad.app/Info.plist)"},
      {"no identifier",
       {{app + "Info.plist", *znt::propertyListFromValue(znt::Dictionary{{"CFBundleName", "Bad"}},
                                                         znt::PropertyListFormat::Xml)}},
       "the app in the archive has no identifier (CFBundleIdentifier)"},
      {"Info.plist not a plist", {{app + "Info.plist", "hello"}},
       "the app's Info.plist in the archive is not a property list of a dictionary"},
      {"dot-dot", with({{app + "../../../../var/mobile/evil", "x"}}),
       "the app archive entry 'Payload/Bad.app/../../../../var/mobile/evil' would land outside the app"},
      {"absolute", with({{"/var/mobile/evil", "x"}}),
       "the app archive entry '/var/mobile/evil' would land outside the app"},
      {"link", with({{app + "evil", "/var/mobile", true}}),
       "the app archive entry 'Payload/Bad.app/evil' is a symbolic link"},
      {"empty part", with({{app + "a//b", "x"}}),
       "the app archive entry 'Payload/Bad.app/a//b' would land outside the app"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeArchive("/var/mobile/bad.ipa", row.entries);
    const auto before = deviceTree();
    TFContainerError error;
    EXPECT_FALSE(manager().installIPAArchiveAtPath("/var/mobile/bad.ipa", false, &error));
    EXPECT_TRUE(error.localizedDescription.starts_with("Cannot install /var/mobile/bad.ipa: " + row.message))
        << error.localizedDescription;
    EXPECT_EQ(deviceTree(), before);
  }

  // Not a zip, and no file at all.
  writeDeviceFile("/var/mobile/text.ipa", "plain text");
  TFContainerError error;
  EXPECT_FALSE(manager().installIPAArchiveAtPath("/var/mobile/text.ipa", false, &error));
  EXPECT_EQ(error.localizedDescription, "Cannot install /var/mobile/text.ipa: " + hostPath("/var/mobile/text.ipa") +
                                            " is not an app archive (a zip file): Not a zip archive");
  EXPECT_FALSE(manager().installIPAArchiveAtPath("/var/mobile/none.ipa", false, &error));
  EXPECT_EQ(error.localizedDescription, "Cannot install /var/mobile/none.ipa: cannot open the app archive " +
                                            hostPath("/var/mobile/none.ipa") + ": No such file or directory");
  EXPECT_TRUE(manager().appIdentifiersWithOptions(TFAppItemOptions::NameSearch).empty());
}

TEST_F(AppArchiveTest, AFailedLayoutOfAGoodArchiveIsTakenBack) {
  writeArchive("/var/mobile/good.ipa", znt::appservice::appArchiveEntries("com.example.good", "Good", "1.0"));
  // A file where the data containers' folder belongs: the layout fails after
  // the bundle was written.
  writeDeviceFile("/var/mobile/Containers/Data/Application", "not a folder");
  std::filesystem::create_directories(hostPath("/var/containers/Bundle/Application"));  // as every device has it
  const auto before = deviceTree();
  TFContainerError error;
  EXPECT_FALSE(manager().installIPAArchiveAtPath("/var/mobile/good.ipa", false, &error));
  EXPECT_TRUE(error.localizedDescription.starts_with(
      "Cannot install /var/mobile/good.ipa: cannot create /var/mobile/Containers/Data/Application/"))
      << error.localizedDescription;
  EXPECT_EQ(deviceTree(), before);
}

}  // namespace
