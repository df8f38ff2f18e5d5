#include "znt/foundation/user_database.h"

#include <gtest/gtest.h>

#include "znt/testing/device_root_fixture.h"

namespace {

using znt::internal::parseDatabaseLine;

TEST(UserDatabaseLine, FieldsAndIds) {
  struct Row {
    const char* line;
    bool entry;
    const char* name;
    std::uint32_t id;
  };
  const Row rows[] = {
      {"root:*:0:0:System Administrator:/var/root:/bin/sh", true, "root", 0},
      {"mobile:*:501:501:Mobile User:/var/mobile:/bin/sh", true, "mobile", 501},
      {"nobody:*:-2:-2:Unprivileged User:/var/empty:/usr/bin/false", true, "nobody", 4294967294u},
      {"nobody:*:4294967294:", true, "nobody", 4294967294u},
      {"wheel:*:0:root", true, "wheel", 0},
      {"short:*:7", true, "short", 7},
      {"# comment:*:1:1", false, "", 0},
      {"", false, "", 0},
      {":*:1:1", false, "", 0},
      {"noid:*::1", false, "", 0},
      {"text:*:12a:1", false, "", 0},
      {"huge:*:4294967296:1", false, "", 0},
      {"tooNegative:*:-2147483649:1", false, "", 0},
      {"twofields:*", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const auto entry = parseDatabaseLine(row.line);
    ASSERT_EQ(entry.has_value(), row.entry);
    if (!entry) continue;
    EXPECT_EQ(entry->name, row.name);
    EXPECT_EQ(entry->id, row.id);
  }
}

TEST(UserDatabaseText, FirstEntryOfANameOrIdCounts) {
  const auto database = znt::UserDatabase::fromText(
      "root:*:0:0::/:/bin/sh\r\n"
      "toor:*:0:0::/:/bin/sh\n"
      "bad line\n"
      "root:*:7:7::/:/bin/sh\n"
      "mobile:*:501:501::/var/mobile:/bin/sh");  // no newline at the end
  EXPECT_EQ(database.userID("root"), 0u);
  EXPECT_EQ(database.userID("toor"), 0u);
  EXPECT_EQ(database.userID("mobile"), 501u);
  EXPECT_EQ(database.userID("bad line"), std::nullopt);
  ASSERT_NE(database.userName(0), nullptr);
  EXPECT_EQ(*database.userName(0), "root");
  ASSERT_NE(database.userName(7), nullptr);  // the first entry of id 7, whatever its name
  EXPECT_EQ(*database.userName(7), "root");
  EXPECT_EQ(database.userName(8), nullptr);
  EXPECT_EQ(*database.userName(501), "mobile");
}

using DeviceUserDatabase = znt::testing::DeviceRootTest;

TEST_F(DeviceUserDatabase, ReadsTheDeviceFiles) {
  writeDeviceFile("/etc/passwd", "nobody:*:-2:-2::/var/empty:/usr/bin/false\nmobile:*:501:501::/var/mobile:/bin/sh\n");
  writeDeviceFile("/etc/group", "wheel:*:0:root\nmobile:*:501:\n");
  EXPECT_EQ(znt::deviceUserID("mobile"), 501u);
  EXPECT_EQ(znt::deviceUserID("nobody"), static_cast<uid_t>(-2));
  EXPECT_EQ(znt::deviceUserID("wheel"), std::nullopt);  // a group, not a user
  EXPECT_EQ(znt::deviceGroupID("wheel"), 0u);
  EXPECT_EQ(znt::deviceGroupID("mobile"), 501u);
  EXPECT_EQ(znt::deviceUserName(static_cast<uid_t>(-2)), "nobody");
  EXPECT_EQ(znt::deviceUserName(0), std::nullopt);
  EXPECT_EQ(znt::UserDatabase::load().userID("mobile"), 501u);
}

TEST_F(DeviceUserDatabase, MissingFilesKnowNobody) {
  EXPECT_EQ(znt::deviceUserID("root"), std::nullopt);
  EXPECT_EQ(znt::deviceGroupID("wheel"), std::nullopt);
  EXPECT_EQ(znt::deviceUserName(0), std::nullopt);
  EXPECT_TRUE(znt::UserDatabase::load().empty());
}

}  // namespace
