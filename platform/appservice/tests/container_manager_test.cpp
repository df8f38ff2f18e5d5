#include "znt/appservice/container_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "znt/appservice/layout.h"
#include "../src/app_index.h"
#include "znt/launchd/job_table.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace {

using znt::Dictionary;
using znt::Value;
using znt::appservice::AppLayout;

const znt::Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 1, 2, 3};

class ContainerManagerTest : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // The program apps run, as zntsim device init links it in.
    std::filesystem::create_directories(hostPath("/usr/libexec"));
    std::filesystem::create_symlink(znt::testing::buildPath("bin/zntapp"), hostPath(std::string(znt::appservice::kAppProgramPath)));
    manager().setRecordsCalls(true);
    (void)manager().takeRecordedCalls();
  }
  void TearDown() override {
    manager().setRecordsCalls(false);
    DeviceRootTest::TearDown();
  }

  static TFContainerManager& manager() { return TFContainerManager::sharedClient(); }

  std::string install(AppLayout app) {
    std::string error;
    auto bundle = znt::appservice::layOutApp(app, &error);
    EXPECT_TRUE(bundle) << error;
    return bundle.value_or("");
  }
};

TEST_F(ContainerManagerTest, RecordsCarryWhatTheDeviceHolds) {
  AppLayout notes{.identifier = "com.example.notes", .name = "My Notes", .version = "2.1"};
  notes.iconPng = kPng;
  notes.entitlements = Dictionary{{"get-task-allow", true}};
  notes.groups = {"group.example.shared"};
  notes.plugins = {"com.example.notes.widget"};
  const std::string bundle = install(notes);
  EXPECT_TRUE(bundle.starts_with("/var/containers/Bundle/Application/")) << bundle;
  EXPECT_TRUE(bundle.ends_with("/My Notes.app")) << bundle;

  TFContainerError error;
  const auto item = manager().appItemForIdentifier("com.example.notes", &error);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->identifier(), "com.example.notes");
  EXPECT_EQ(item->name(), "My Notes");
  EXPECT_EQ(item->version(), "2.1");
  EXPECT_EQ(item->bundlePath(), bundle);
  EXPECT_TRUE(item->dataContainer().starts_with("/var/mobile/Containers/Data/Application/"));
  EXPECT_TRUE(std::filesystem::is_directory(hostPath(item->dataContainer() + "/Library/Preferences")));
  ASSERT_EQ(item->groupContainers().size(), 1u);
  EXPECT_TRUE(item->groupContainers().find(Value("group.example.shared"))->asString()->starts_with(
      "/var/mobile/Containers/Shared/AppGroup/"));
  ASSERT_EQ(item->pluginDataContainers().size(), 1u);
  EXPECT_TRUE(item->pluginDataContainers().find(Value("com.example.notes.widget"))->asString()->starts_with(
      "/var/mobile/Containers/Data/PluginKitPlugin/"));
  // The plain lookup carries neither icon nor entitlements.
  EXPECT_EQ(item->iconData(), nullptr);
  EXPECT_EQ(item->entitlements(), nullptr);

  const auto withIcon = manager().appItemForIdentifier("com.example.notes", TFAppItemOptions::IconData);
  ASSERT_TRUE(withIcon && withIcon->iconData());
  EXPECT_EQ(*withIcon->iconData(), kPng);
  EXPECT_EQ(withIcon->entitlements(), nullptr);

  const auto withEntitlements = manager().appItemForIdentifier("com.example.notes", TFAppItemOptions::Entitlements);
  ASSERT_TRUE(withEntitlements && withEntitlements->entitlements());
  EXPECT_EQ(withEntitlements->iconData(), nullptr);
  const Dictionary& entitlements = *withEntitlements->entitlements();
  EXPECT_EQ(*entitlements.find(Value("get-task-allow")), Value(true));
  EXPECT_EQ(*entitlements.find(Value("com.apple.security.application-groups")),
            Value(znt::Array{"group.example.shared"}));

  EXPECT_EQ(manager().takeRecordedCalls(),
            (std::vector<std::string>{"appItemForIdentifier:error: com.example.notes",
                                      "appItemForIdentifier:options:error: com.example.notes 0x20000001",
                                      "appItemForIdentifier:options:error: com.example.notes 0x20000002"}));
}

TEST_F(ContainerManagerTest, AnAppWithoutExtrasHasEmptyParts) {
  install({.identifier = "com.example.bare", .name = "Bare"});
  const auto item = manager().appItemForIdentifier(
      "com.example.bare", static_cast<TFAppItemOptions>(0x20000003));  // both parts asked for
  ASSERT_TRUE(item);
  EXPECT_EQ(item->iconData(), nullptr);
  EXPECT_EQ(item->entitlements(), nullptr);
  EXPECT_TRUE(item->groupContainers().empty());
  EXPECT_TRUE(item->pluginDataContainers().empty());
  EXPECT_EQ(item->version(), "1.0");
}

TEST_F(ContainerManagerTest, UnknownIdentifiersGiveNilAndAnError) {
  TFContainerError error;
  EXPECT_EQ(manager().appItemForIdentifier("com.example.none", &error), nullptr);
  EXPECT_EQ(error.domain, "ch.zenta.error.appservice");
  EXPECT_EQ(error.code, kTFContainerErrorNotFound);
  EXPECT_EQ(error.localizedDescription, "No app with identifier com.example.none");
  EXPECT_EQ(TFAppProxyForIdentifier("com.example.none"), nullptr);
}

TEST_F(ContainerManagerTest, NameSearchAndListingFollowTheDeviceFolders) {
  install({.identifier = "com.example.b", .name = "Twin"});
  install({.identifier = "com.apple.twin", .name = "Twin", .system = true});
  install({.identifier = "com.example.other", .name = "Other"});

  const auto twins = manager().filteredAppItemsByDisplayName("Twin", TFAppItemOptions::NameSearch);
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[0]->identifier(), "com.apple.twin");  // system apps come first
  EXPECT_EQ(twins[0]->bundlePath(), "/Applications/Twin.app");
  EXPECT_EQ(twins[1]->identifier(), "com.example.b");
  EXPECT_TRUE(manager().filteredAppItemsByDisplayName("twin", TFAppItemOptions::NameSearch).empty());

  auto identifiers = manager().appIdentifiersWithOptions(TFAppItemOptions::NameSearch);
  ASSERT_EQ(identifiers.size(), 3u);
  EXPECT_EQ(identifiers[0], "com.apple.twin");
  std::sort(identifiers.begin() + 1, identifiers.end());
  EXPECT_EQ(identifiers[1], "com.example.b");
  EXPECT_EQ(identifiers[2], "com.example.other");
}

TEST_F(ContainerManagerTest, LayingOutRefusesWhatWouldClash) {
  install({.identifier = "com.example.a", .name = "A"});
  std::string error;
  EXPECT_FALSE(znt::appservice::layOutApp({.identifier = "com.example.a", .name = "Again"}, &error));
  EXPECT_TRUE(error.starts_with("com.example.a is already installed at /var/containers/Bundle/Application/")) << error;
  EXPECT_FALSE(znt::appservice::layOutApp({.identifier = "", .name = "X"}, &error));
  EXPECT_EQ(error, "an app needs an identifier");
  install({.identifier = "com.apple.one", .name = "Same", .system = true});
  EXPECT_FALSE(znt::appservice::layOutApp({.identifier = "com.apple.two", .name = "Same", .system = true}, &error));
  EXPECT_EQ(error, "/Applications/Same.app already exists");
}

TEST_F(ContainerManagerTest, AFailedLayoutLeavesNothingBehind) {
  install({.identifier = "com.example.first", .name = "First", .groups = {"group.example"}});
  // A file where the data containers' folder belongs: the layout fails after
  // the bundle and the new group container were written.
  writeDeviceFile("/var/mobile/Containers/Data/PluginKitPlugin", "not a folder");
  std::string error;
  EXPECT_FALSE(znt::appservice::layOutApp({.identifier = "com.example.second",
                                           .name = "Second",
                                           .entitlements = Dictionary{{"a", 1}},
                                           .groups = {"group.example", "group.second"},
                                           .plugins = {"com.example.second.widget"},
                                           .system = true},
                                          &error));
  EXPECT_TRUE(error.starts_with("cannot create /var/mobile/Containers/Data/PluginKitPlugin/")) << error;
  EXPECT_FALSE(std::filesystem::exists(hostPath("/Applications/Second.app")));
  EXPECT_FALSE(std::filesystem::exists(hostPath("/Applications/Second.entitlements")));
  EXPECT_EQ(manager().appIdentifiersWithOptions(TFAppItemOptions::NameSearch),
            std::vector<std::string>{"com.example.first"});
  EXPECT_TRUE(znt::appservice::containerPath("/var/mobile/Containers/Shared/AppGroup", "group.second").empty());
  // What was there before stays: the first app's data and its shared group.
  const auto first = manager().appItemForIdentifier("com.example.first");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->dataContainer().empty());
  EXPECT_EQ(first->groupContainers().size(), 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostPath("/var/mobile/Containers/Data/Application")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ContainerManagerTest, GroupsAreSharedBetweenApps) {
  install({.identifier = "com.example.one", .name = "One", .groups = {"group.example"}});
  install({.identifier = "com.example.two", .name = "Two", .groups = {"group.example"}});
  const auto one = manager().appItemForIdentifier("com.example.one");
  const auto two = manager().appItemForIdentifier("com.example.two");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->groupContainers(), two->groupContainers());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostPath("/var/mobile/Containers/Shared/AppGroup")),
                          std::filesystem::directory_iterator()),
            1);

  const auto proxy = TFAppProxyForIdentifier("com.example.two");
  ASSERT_TRUE(proxy);
  const Value* url = proxy->groupContainerURLs().find(Value("group.example"));
  ASSERT_TRUE(url && url->asUrl());
  EXPECT_TRUE(url->asUrl()->isFile);
  EXPECT_EQ(url->asUrl()->text, *two->groupContainers().find(Value("group.example"))->asString());
  EXPECT_TRUE(proxy->entitlements().contains(Value("com.apple.security.application-groups")));
}

TEST_F(ContainerManagerTest, BundleInformationDictionary) {
  AppLayout app{.identifier = "com.example.info", .name = "Info", .version = "3.0"};
  app.iconPng = kPng;
  install(app);
  const auto item = manager().appItemForIdentifier("com.example.info", TFAppItemOptions::IconData);
  ASSERT_TRUE(item);

  const Dictionary plain = item->toDictionaryWithIconData(false, false, false);
  EXPECT_EQ(*plain.find(Value("identifier")), Value("com.example.info"));
  EXPECT_EQ(*plain.find(Value("bundleVersion")), Value("3.0"));
  EXPECT_EQ(*plain.find(Value("executable")), Value("Info"));
  EXPECT_EQ(*plain.find(Value("dataContainer")), Value(item->dataContainer()));
  EXPECT_EQ(*(*plain.find(Value("infoDictionary")))["CFBundleIdentifier"], Value("com.example.info"));
  EXPECT_FALSE(plain.contains(Value("iconData")));
  EXPECT_EQ(*item->toDictionaryWithIconData(true, false, false).find(Value("iconData")), Value(kPng));

  const Dictionary legacy = item->toDictionaryWithIconData(false, false, true);
  EXPECT_EQ(*legacy.find(Value("CFBundleIdentifier")), Value("com.example.info"));
  EXPECT_EQ(*legacy.find(Value("Path")), Value(item->bundlePath()));
  EXPECT_EQ(*legacy.find(Value("Container")), Value(item->dataContainer()));
}

TEST_F(ContainerManagerTest, IconFilesAreFoundAsBundlesNameThem) {
  // A bundle written by hand: the old single-file key, and a list whose last
  // (largest) name has no file.
  const std::string bundle = "/Applications/Hand.app";
  const Dictionary info{{"CFBundleIdentifier", "com.example.hand"},
                        {"CFBundleIconFiles", znt::Array{"Small", "Missing"}},
                        {"CFBundleIconFile", "Single.png"}};
  writeDeviceFile(bundle + "/Info.plist", *znt::propertyListFromValue(info, znt::PropertyListFormat::Xml));
  writeDeviceFile(bundle + "/Small@2x.png", "small");
  writeDeviceFile(bundle + "/Single.png", "single");
  const auto item = manager().appItemForIdentifier("com.example.hand", TFAppItemOptions::IconData);
  ASSERT_TRUE(item && item->iconData());
  EXPECT_EQ(std::string(item->iconData()->begin(), item->iconData()->end()), "small");
  EXPECT_EQ(item->name(), "");  // no name of any kind in its Info.plist
}

TEST_F(ContainerManagerTest, SystemContainersAreFoundByTheirMetadata) {
  writeDeviceFile("/var/containers/Data/System/ABC/.com.apple.mobile_container_manager.metadata.plist",
                  *znt::propertyListFromValue(Dictionary{{"MCMMetadataIdentifier", "systemgroup.example"}},
                                              znt::PropertyListFormat::Binary));
  TFContainerError error;
  EXPECT_EQ(manager().systemDataContainerPathWithIdentifier("systemgroup.example", &error),
            "/var/containers/Data/System/ABC");
  EXPECT_EQ(manager().systemGroupDataContainerPathWithIdentifier("systemgroup.example", &error), std::nullopt);
  EXPECT_EQ(error.localizedDescription, "No system container with identifier systemgroup.example");

  // Made once, with the metadata a device's container manager writes; found
  // again after.
  std::string why;
  const auto lsd = znt::appservice::layOutSystemContainer(znt::appservice::SystemContainerKind::Group,
                                                          "systemgroup.com.apple.lsd", &why);
  ASSERT_TRUE(lsd) << why;
  EXPECT_TRUE(lsd->starts_with("/var/containers/Shared/SystemGroup/")) << *lsd;
  EXPECT_EQ(znt::appservice::layOutSystemContainer(znt::appservice::SystemContainerKind::Group,
                                                   "systemgroup.com.apple.lsd", &why),
            lsd);
  const auto metadata = znt::readDevicePropertyList(*lsd + "/.com.apple.mobile_container_manager.metadata.plist");
  ASSERT_TRUE(metadata);
  EXPECT_EQ(*(*metadata)["MCMMetadataIdentifier"], Value("systemgroup.com.apple.lsd"));
  EXPECT_EQ(*(*metadata)["MCMMetadataContentClass"], Value(13));
  EXPECT_TRUE(std::filesystem::is_directory(hostPath(*lsd + "/Library/Preferences")));
  EXPECT_EQ(manager().systemGroupDataContainerPathWithIdentifier("systemgroup.com.apple.lsd", &error), lsd);

  const auto data = znt::appservice::layOutSystemContainer(znt::appservice::SystemContainerKind::Data,
                                                           "com.apple.lsd", &why);
  ASSERT_TRUE(data) << why;
  EXPECT_TRUE(data->starts_with("/var/containers/Data/System/")) << *data;
  EXPECT_EQ(manager().systemDataContainerPathWithIdentifier("com.apple.lsd", &error), data);
  EXPECT_FALSE(znt::appservice::layOutSystemContainer(znt::appservice::SystemContainerKind::Data, "", &why));
  EXPECT_EQ(why, "a system container needs an identifier");
}

// Sets the times of every file and folder of the device an hour back, as if
// the device had been left alone since.
void ageDevice(const std::string& root) {
  const timespec hourAgo{::time(nullptr) - 3600, 0};
  const timespec times[2] = {hourAgo, hourAgo};
  ::utimensat(AT_FDCWD, root.c_str(), times, AT_SYMLINK_NOFOLLOW);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

TEST_F(ContainerManagerTest, LookupsReadTheFilesOnlyAfterTheyChange) {
  using znt::appservice::internal::appIndexBuildCount;
  const std::string notes = install({.identifier = "com.example.notes", .name = "Notes"});
  install({.identifier = "com.example.maps", .name = "Maps", .groups = {"group.maps"}});
  ageDevice(root_);

  (void)manager().appItemForIdentifier("com.example.notes");
  const auto built = appIndexBuildCount();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(manager().appItemForIdentifier("com.example.notes"));
    ASSERT_EQ(manager().filteredAppItemsByDisplayName("Maps", TFAppItemOptions::NameSearch).size(), 1u);
    ASSERT_EQ(manager().appIdentifiersWithOptions(TFAppItemOptions::NameSearch).size(), 2u);
  }
  EXPECT_EQ(appIndexBuildCount(), built) << "unchanged folders were read again";

  struct Change {
    const char* what;
    std::function<void()> make;
    std::function<bool()> seen;
  };
  const std::vector<Change> changes = {
      {"an app added",
       [&] { install({.identifier = "com.example.new", .name = "New"}); },
       [&] { return manager().appItemForIdentifier("com.example.new") != nullptr; }},
      {"an Info.plist rewritten",
       [&] {
         auto info = *znt::readDevicePropertyList(notes + "/Info.plist")->asDictionary();
         info.set("CFBundleDisplayName", "Renamed");
         ASSERT_TRUE(znt::writeDeviceFile(notes + "/Info.plist",
                                          *znt::propertyListFromValue(Value(info), znt::PropertyListFormat::Binary)));
       },
       [&] { return manager().appItemForIdentifier("com.example.notes")->name() == "Renamed"; }},
      {"entitlements given",
       [&] {
         ASSERT_TRUE(znt::writeDeviceFile(znt::appservice::entitlementsPath(notes),
                                          *znt::propertyListFromValue(Value(Dictionary{{"get-task-allow", true}}),
                                                                      znt::PropertyListFormat::Xml)));
       },
       [&] {
         auto item = manager().appItemForIdentifier("com.example.notes", TFAppItemOptions::Entitlements);
         return item && item->entitlements() != nullptr;
       }},
      {"a group container removed",
       [&] {
         std::filesystem::remove_all(hostPath(
             znt::appservice::containerPath(znt::appservice::kGroupContainersFolder, "group.maps")));
       },
       [&] { return manager().appItemForIdentifier("com.example.maps")->groupContainers().empty(); }},
      {"a container's metadata rewritten in place",
       [&] {
         const std::string data =
             znt::appservice::containerPath(znt::appservice::kDataContainersFolder, "com.example.maps");
         std::ofstream(hostPath(data + "/.com.apple.mobile_container_manager.metadata.plist"), std::ios::trunc)
             << *znt::propertyListFromValue(Value(Dictionary{{"MCMMetadataIdentifier", "com.example.other"}}),
                                            znt::PropertyListFormat::Xml);
       },
       [&] { return manager().appItemForIdentifier("com.example.maps")->dataContainer().empty(); }},
      {"an app removed",
       [&] {
         std::string error;
         ASSERT_TRUE(znt::appservice::removeApp("com.example.new", &error)) << error;
       },
       [&] { return manager().appItemForIdentifier("com.example.new") == nullptr; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ageDevice(root_);
    (void)manager().appIdentifiersWithOptions(TFAppItemOptions::NameSearch);  // an aged, settled index
    change.make();
    EXPECT_TRUE(change.seen());
  }
}

TEST_F(ContainerManagerTest, AppsRunAsLaunchdJobsUntilTheyQuit) {
  install({.identifier = "com.example.notes", .name = "Notes"});
  install({.identifier = "com.example.hang", .name = "Hang", .ignoresTermination = true});
  EXPECT_EQ(manager().processIdentifierForAppIdentifier("com.example.notes"), -1);
  EXPECT_EQ(manager().frontmostAppIdentifierWithError(), std::nullopt);

  TFContainerError error;
  ASSERT_TRUE(manager().launchAppWithIdentifier("com.example.notes", false, &error)) << error.localizedDescription;
  const pid_t notes = manager().processIdentifierForAppIdentifier("com.example.notes");
  ASSERT_GT(notes, 0);
  EXPECT_EQ(znt::testing::readFile("/proc/" + std::to_string(notes) + "/comm"), "Notes\n");
  EXPECT_EQ(manager().frontmostAppIdentifierWithError(), "com.example.notes");
  const auto jobs = znt::launchd::loadJobs();
  ASSERT_TRUE(jobs && jobs->size() == 1);
  const std::string& label = jobs->front().label;
  const std::string prefix = "UIKitApplication:com.example.notes[", suffix = "][rb-legacy]";
  ASSERT_EQ(label.size(), prefix.size() + 4 + suffix.size()) << label;
  EXPECT_TRUE(label.starts_with(prefix) && label.ends_with(suffix)) << label;
  EXPECT_EQ(label.substr(prefix.size(), 4).find_first_not_of("0123456789abcdef"), std::string::npos) << label;
  // Launching a running app again gives the same process.
  ASSERT_TRUE(manager().launchAppWithIdentifier("com.example.notes", true));
  EXPECT_EQ(manager().processIdentifierForAppIdentifier("com.example.notes"), notes);

  // The record sees the process, and asks it to quit without waiting.
  const auto record = manager().appItemForIdentifier("com.example.notes");
  EXPECT_TRUE(record->isRunning());
  EXPECT_EQ(record->getProcessIdentifier(), notes);
  EXPECT_TRUE(manager().terminateAppWithIdentifier("com.example.notes"));
  EXPECT_FALSE(record->isRunning());
  EXPECT_EQ(manager().frontmostAppIdentifierWithError(), std::nullopt);  // the home screen
  EXPECT_TRUE(znt::launchd::loadJobs()->empty());

  // An app that ignores the request keeps running, through every try.
  ASSERT_TRUE(manager().launchAppWithIdentifier("com.example.hang", true));
  const auto hang = manager().appItemForIdentifier("com.example.hang");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(hang->terminate());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(hang->isRunning());
  EXPECT_EQ(manager().frontmostAppIdentifierWithError(), std::nullopt);  // launched in the background
  EXPECT_FALSE(manager().terminateAllApp());
  // Uninstalling ends it all the same.
  const pid_t hangProcess = hang->getProcessIdentifier();
  ASSERT_GT(hangProcess, 0);
  EXPECT_TRUE(manager().uninstallApplicationWithIdentifier("com.example.hang", &error)) << error.localizedDescription;
  EXPECT_FALSE(znt::launchd::runningProcess(hangProcess));

  EXPECT_FALSE(manager().launchAppWithIdentifier("com.example.none", false, &error));
  EXPECT_EQ(error.localizedDescription, "No app with identifier com.example.none");
  EXPECT_FALSE(manager().terminateAppWithIdentifier("com.example.none"));
}

TEST_F(ContainerManagerTest, UrlsOpenTheAppThatDeclaresTheirScheme) {
  install({.identifier = "com.example.notes", .name = "Notes", .urlSchemes = {"notes", "Jot"}});
  TFContainerError error;
  for (const char* url : {"notes://a", "JOT:b"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(manager().openSensitiveURLWithString(url, &error)) << error.localizedDescription;
    EXPECT_EQ(manager().frontmostAppIdentifierWithError(), "com.example.notes");
  }
  EXPECT_FALSE(manager().openSensitiveURLWithString("maps://x", &error));
  EXPECT_EQ(error.localizedDescription, "No app opens URLs of the scheme maps");
  EXPECT_FALSE(manager().openSensitiveURLWithString("://x", &error));
  EXPECT_EQ(error.localizedDescription, "Not a URL: ://x");
  EXPECT_EQ(TFContainerManager::openedURLs(),
            (std::vector<std::pair<std::string, std::string>>{{"com.example.notes", "notes://a"},
                                                              {"com.example.notes", "JOT:b"}}));
  EXPECT_TRUE(manager().terminateAllApp());
}

}  // namespace
