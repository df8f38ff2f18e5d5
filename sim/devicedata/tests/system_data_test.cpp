// The system data device init lays out: schemas, owners, records and jobs.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "znt/devicedata/system_data.h"
#include "znt/devicedata/system_databases.h"
#include "znt/foundation/files.h"
#include "znt/foundation/keyed_archive.h"
#include "znt/launchd/job_table.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::devicedata {
namespace {

class SystemData : public znt::testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(znt::testing::runZntsim("device init " + znt::testing::shellQuoted(root_)).status, 0);
  }
  // The SQL text of every table and index of a device database, by name.
  std::string schema(const char* devicePath, const std::string& name) {
    sqlite3* db = nullptr;
    std::string sql;
    if (sqlite3_open_v2(hostPath(devicePath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = ?", -1, &statement, nullptr);
      sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return sql;
  }
  std::pair<unsigned, unsigned> owner(const char* devicePath) {
    struct stat status {};
    ::stat(hostPath(devicePath).c_str(), &status);
    return {status.st_uid, status.st_gid};
  }
};

TEST_F(SystemData, DatabasesHaveTheDevicesSchemas) {
  for (const char* table : {"genp", "inet", "cert", "keys"}) {
    const std::string sql = schema(kKeychainPath, table);
    EXPECT_NE(sql.find("rowid INTEGER PRIMARY KEY AUTOINCREMENT"), std::string::npos) << table;
    EXPECT_NE(sql.find("agrp TEXT NOT NULL"), std::string::npos) << table;
  }
  EXPECT_NE(schema(kKeychainPath, "sqlite_sequence"), "");
  EXPECT_NE(schema(kKeychainPath, "tversion"), "");
  EXPECT_EQ(owner(kKeychainPath), std::make_pair(0u, 0u));

  const std::string access = schema(kTCCPath, "access");
  EXPECT_NE(access.find("PRIMARY KEY (service, client, client_type, indirect_object_identifier)"), std::string::npos);
  EXPECT_NE(access.find("FOREIGN KEY (policy_id) REFERENCES policies(id)"), std::string::npos);
  for (const char* table : {"expired", "access_overrides", "active_policy", "policies", "admin"}) {
    EXPECT_NE(schema(kTCCPath, table), "") << table;
  }
  EXPECT_EQ(owner(kTCCPath), std::make_pair(501u, 501u));

  // Items go in as the device would have them; a bad class is refused.
  std::string error;
  EXPECT_TRUE(addKeychainItems({"inet", "com.example.a", "me", "example.com", ""}, 2, &error)) << error;
  EXPECT_FALSE(addKeychainItems({"bogus", "com.example.a"}, 1, &error));
  EXPECT_EQ(error, "'bogus' is no keychain class (genp, inet, cert or keys)");
  EXPECT_FALSE(addKeychainItems({"genp", "com.example.a"}, 0, &error));
}

TEST_F(SystemData, DaemonsAndRecordsAreInPlace) {
  const auto jobs = launchd::loadJobs();
  ASSERT_TRUE(jobs);
  for (const std::string_view label : kSystemDaemons) {
    auto copy = *jobs;
    const launchd::Job* job = launchd::findJob(copy, label);
    ASSERT_TRUE(job) << label;
    EXPECT_TRUE(job->keepAlive) << label;
  }
  const auto archive = readDeviceFile(kNotificationRecordsPath);
  ASSERT_TRUE(archive);
  const auto records = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass("NSString", "NSString", *archive);
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->empty());

  std::string error;
  const std::string folder = addNotificationRecord("com.example.a", &error);
  ASSERT_FALSE(folder.empty()) << error;
  EXPECT_EQ(addNotificationRecord("com.example.a", &error), folder) << "one folder per app";
  const auto again = NSKeyedUnarchiver::unarchivedDictionaryWithKeysOfClass(
      "NSString", "NSString", *readDeviceFile(kNotificationRecordsPath));
  ASSERT_TRUE(again);
  EXPECT_EQ(std::string(kNotificationsFolder) + "/" + *again->find("com.example.a")->asString(), folder);

  struct stat status {};
  ASSERT_EQ(::stat(hostPath(kLocationCachesPath).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(hostPath(std::string(kSafariSettingsBundlePath) + "/MobileSafariSettings")));
  EXPECT_EQ(znt::testing::runZntsim("device init " + znt::testing::shellQuoted(root_ + "/bare") +
                                    " --no-safari-settings >/dev/null").status, 0);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/bare" + kSafariSettingsBundlePath));
}

}  // namespace
}  // namespace znt::devicedata
