// clear.idfav: reading, resetting and merging the launch services daemon's
// identifiers, with the file's form, mode, owners and access lists.

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "access_lists.h"
#include "clear_module_fixture.h"
#include "znt/appservice/layout.h"
#include "znt/devicedata/system_data.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/files.h"

namespace znt::clear::testing {
namespace {

class ClearIdentifiers : public ClearModuleTest {
 protected:
  void SetUp() override {
    ClearModuleTest::SetUp();
    container_ = appservice::containerPath(appservice::kSystemGroupContainersFolder, "systemgroup.com.apple.lsd");
    if (container_.empty()) {
      // A device whose system containers were not laid out by init.
      container_ = std::string(appservice::kSystemGroupContainersFolder) + "/3C1F0E55-7F3A-4B8E-9D7A-5C2B1A0F9E11";
      const auto metadata = propertyListFromValue(
          Value(Dictionary{{"MCMMetadataIdentifier", "systemgroup.com.apple.lsd"}}), PropertyListFormat::Xml);
      writeDeviceFile(container_ + "/" + std::string(appservice::kContainerMetadataFile), *metadata);
    }
    file_ = container_ + "/Library/Caches/com.apple.lsdidentifiers.plist";
    std::string error;
    std::filesystem::remove(hostPath(file_));
    ASSERT_TRUE(devicedata::layOutLsdIdentifiers(container_, &error)) << error;
    ASSERT_TRUE(znt::writeDeviceFile(file_, *propertyListFromValue(Value(Dictionary{
                                                                 {"LSAdvertiserIdentifier", kOld},
                                                                 {"LSVendorSeed", Bytes{1, 2, 3}},
                                                                 {"LSVendors", Dictionary{{"com.example", "V1"}}},
                                                             }),
                                                             PropertyListFormat::Binary)));
  }

  Dictionary stored() {
    const auto value = readDevicePropertyList(file_);
    return value && value->asDictionary() ? *value->asDictionary() : Dictionary{};
  }
  std::string storedIdentifier() {
    const Dictionary identifiers = stored();
    const Value* id = identifiers.find("LSAdvertiserIdentifier");
    return id && id->asString() ? *id->asString() : "";
  }

  static constexpr char kOld[] = "11111111-2222-3333-4444-555555555555";
  std::string container_, file_;
};

TEST_F(ClearIdentifiers, ReadInAnyCaseChangesNothing) {
  for (const char* mode : {"read", "READ", "Read"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(lua(std::string("local ok, ids = clear.idfav('") + mode +
                  "') return ok, ids.LSAdvertiserIdentifier, ids.LSVendors['com.example'], #ids.LSVendorSeed"),
              std::string("true ") + kOld + " V1 3");
  }
  EXPECT_EQ(storedIdentifier(), kOld);
  EXPECT_EQ(restarts("com.apple.lsd"), 0);
}

TEST_F(ClearIdentifiers, ResetWritesANewIdentifierAndReturnsThePrevious) {
  const struct {
    const char* call;
    const char* stored;  // nullptr: a fresh random identifier
  } cases[] = {
      {"clear.idfav()", nullptr},
      {"clear.idfav('')", nullptr},
      {"clear.idfav('not a uuid')", nullptr},
      {"clear.idfav('6f9619ff-8b86-d011-b42d-00cf4fc964ff')", "6F9619FF-8B86-D011-B42D-00CF4FC964FF"},
      {"clear.idfav('6F9619FF-8B86-D011-B42D-00CF4FC964FE', 'ignored')", "6F9619FF-8B86-D011-B42D-00CF4FC964FE"},
  };
  std::string previous = kOld;
  int restarted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(lua(std::string("local ok, before = ") + c.call +
                  " return ok, before.LSAdvertiserIdentifier, next(before.LSVendors) ~= nil"),
              "true " + previous + (previous == kOld ? " true" : " false"));
    const std::string now = storedIdentifier();
    if (c.stored) {
      EXPECT_EQ(now, c.stored);
    } else {
      EXPECT_TRUE(Uuid::parse(now)) << now;
      EXPECT_NE(now, previous);
      EXPECT_EQ(Uuid::parse(now)->text(), now) << "canonical upper case";
    }
    EXPECT_EQ(*stored().find("LSVendors"), Value(Dictionary{}));
    EXPECT_EQ(*stored().find("LSVendorSeed"), Value(Bytes{1, 2, 3})) << "other entries stay";
    EXPECT_EQ(restarts("com.apple.lsd"), ++restarted);
    previous = now;
  }

  // The file as the daemon expects it.
  EXPECT_TRUE(znt::testing::readFile(hostPath(file_)).starts_with("bplist00"));
  struct stat status {};
  ASSERT_EQ(::stat(hostPath(file_).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(status.st_uid, 501u);
  EXPECT_EQ(status.st_gid, static_cast<gid_t>(-2));
}

TEST_F(ClearIdentifiers, MergeAddsTheTablesEntries) {
  EXPECT_EQ(lua("return clear.idfav(nil, {1, 2})"),
            "error: bad argument #2 to 'idfav' (dictionary expected, got array)");
  EXPECT_EQ(lua("local ok, before = clear.idfav('read me', {LSAdvertiserIdentifier = 'FROM-SCRIPT', Extra = 5}) "
                "return ok, before.LSAdvertiserIdentifier"),
            std::string("true ") + kOld);
  EXPECT_EQ(storedIdentifier(), "FROM-SCRIPT");
  EXPECT_EQ(*stored().find("LSVendors"), Value(Dictionary{{"com.example", "V1"}})) << "vendors are left as they were";
  EXPECT_EQ(*stored().find("Extra"), Value(5));

  // A value whose metamethod fails: the script gets the error, the file
  // stays, and nothing of the call is left behind (the leak check at exit).
  const std::string failed =
      lua("return clear.idfav(nil, {a = setmetatable({}, {__index = function() error('boom') end})})");
  EXPECT_TRUE(failed.starts_with("error: ") && failed.ends_with("boom")) << failed;
  EXPECT_EQ(storedIdentifier(), "FROM-SCRIPT");

  // An empty table writes the file back unchanged.
  const Dictionary before = stored();
  EXPECT_EQ(lua("return (clear.idfav(nil, {}))"), "true");
  EXPECT_EQ(stored(), before);
}

TEST_F(ClearIdentifiers, MissingFileAndContainer) {
  std::filesystem::remove_all(hostPath(container_ + "/Library"));
  EXPECT_EQ(lua("local ok, ids = clear.idfav('read') return ok, next(ids)"), "true nil");
  EXPECT_EQ(lua("local ok, before = clear.idfav() return ok, next(before)"), "true nil");
  // The caches folder made here is nobody's, with no permissions of its own.
  struct stat status {};
  ASSERT_EQ(::stat(hostPath(container_ + "/Library/Caches").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0u);
  EXPECT_EQ(status.st_uid, static_cast<uid_t>(-2));
  EXPECT_EQ(status.st_gid, static_cast<gid_t>(-2));
  EXPECT_TRUE(Uuid::parse(storedIdentifier()));

  std::filesystem::remove_all(hostPath(container_));
  EXPECT_EQ(lua("return clear.idfav()"), "false No system container with identifier systemgroup.com.apple.lsd");
}

TEST_F(ClearIdentifiers, AccessListsAreCarriedOver) {
  const std::vector<AccessEntry> containerList = {{false, 263, 7}, {true, 264, 5}};
  if (!applyExtendedAccessList(container_, containerList)) {
    GTEST_SKIP() << "this file system keeps no access lists";
  }
  const std::vector<AccessEntry> fileList = {{false, 265, 4}};
  ASSERT_TRUE(applyExtendedAccessList(file_, fileList));

  EXPECT_EQ(lua("return (clear.idfav())"), "true");
  EXPECT_EQ(readExtendedAccessList(file_), fileList) << "the file keeps its access list through the rewrite";

  std::filesystem::remove_all(hostPath(container_ + "/Library"));
  EXPECT_EQ(lua("return (clear.idfav())"), "true");
  EXPECT_EQ(readExtendedAccessList(container_ + "/Library/Caches"), containerList)
      << "a new caches folder gets the container's access list";
  EXPECT_FALSE(readExtendedAccessList(file_)) << "a new file has none";
}

}  // namespace
}  // namespace znt::clear::testing
