// clear.keychain, all_keychain, privileges and all_privileges on a device's
// real keychain and privacy databases.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clear_module_fixture.h"
#include "znt/testing/commands.h"
#include "znt/testing/files.h"

namespace znt::clear::testing {
namespace {

using znt::testing::shellQuoted;

class ClearDatabases : public ClearModuleTest {
 protected:
  void addItems(const std::string& group, const std::string& itemClass, int count) {
    zntsim("keychain add " + shellQuoted(group) + " --class " + itemClass + " --count " + std::to_string(count));
  }
  // A text as an SQL literal.
  static std::string literal(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  }
  std::string rowsOf(const std::string& group) {
    std::string counts;
    for (const char* table : {"genp", "inet", "cert", "keys"}) {
      if (!counts.empty()) counts += ' ';
      counts += query(kKeychain, std::string("SELECT count(*) FROM ") + table + " WHERE agrp = " + literal(group));
    }
    return counts;
  }
  std::string accessRows(const std::string& client) {
    return query(kTCC, "SELECT count(*) FROM access WHERE client = " + literal(client)) + " " +
           query(kTCC, "SELECT count(*) FROM expired WHERE client = " + literal(client));
  }
};

TEST_F(ClearDatabases, KeychainDeletesTheAppsGroupsAndTheWebsiteExceptions) {
  const std::string entitlements = root_ + "/notes.entitlements";
  znt::testing::writeFile(entitlements,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>application-identifier</key><string>TEAM.com.example.notes</string>"
                          "<key>keychain-access-groups</key><array><string>TEAM.com.example.notes</string>"
                          "<string>com.apple.private.notes</string><string>group.com.apple.notes</string>"
                          "<string>com.apple.cfnetwork</string><string>apple</string></array>"
                          "</dict></plist>");
  zntsim("app add --id com.example.notes --name Notes --entitlements " + shellQuoted(entitlements) +
         " --group group.example.shared");
  addItems("com.example.notes", "genp", 2);
  addItems("com.example.notes", "inet", 1);
  addItems("TEAM.com.example.notes", "keys", 1);
  addItems("group.example.shared", "cert", 1);
  addItems("com.apple.cfnetwork", "inet", 1);
  addItems("com.apple.private.notes", "genp", 1);
  addItems("group.com.apple.notes", "genp", 1);
  addItems("apple", "genp", 1);
  addItems("com.example.other", "genp", 1);

  // Six items, and the rowid sequences of the four tables, which SQLite
  // counts among the changed rows.
  EXPECT_EQ(lua("return clear.keychain('com.example.notes')"), "true 10");
  for (const char* gone : {"com.example.notes", "TEAM.com.example.notes", "group.example.shared",
                           "com.apple.cfnetwork"}) {
    EXPECT_EQ(rowsOf(gone), "0 0 0 0") << gone;
  }
  EXPECT_EQ(rowsOf("com.apple.private.notes"), "1 0 0 0");
  EXPECT_EQ(rowsOf("group.com.apple.notes"), "1 0 0 0");
  EXPECT_EQ(rowsOf("apple"), "1 0 0 0");
  EXPECT_EQ(rowsOf("com.example.other"), "1 0 0 0");
  EXPECT_EQ(query(kKeychain, "SELECT count(*) FROM sqlite_sequence"), "0");
  EXPECT_EQ(restarts("com.apple.securityd"), 1);
}

TEST_F(ClearDatabases, KeychainOfIdentifiersWithoutAnApp) {
  const struct {
    const char* identifier;
    const char* result;
    const char* remaining;  // rows of that group after the call
  } cases[] = {
      // Not installed: the identifier's own group still goes.
      {"com.nobody.here", "true 3", "0 0 0 0"},
      // On the exception list.
      {"com.apple.mobilesafari", "true 3", "0 0 0 0"},
      // Apple's own group: left alone, the database not even opened.
      {"com.apple.weather", "true 0", "2 0 0 0"},
      // Quotes and SQL in an identifier are only ever a value.
      {"x' OR '1'='1", "true 3", "0 0 0 0"},
      {"a'; DROP TABLE genp; --", "true 3", "0 0 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    addItems(c.identifier, "genp", 2);
    addItems("com.example.bystander", "genp", 1);
    lua_pushstring(L, c.identifier);
    lua_setglobal(L, "identifier");
    EXPECT_EQ(lua("return clear.keychain(identifier)"), c.result);
    EXPECT_EQ(rowsOf(c.identifier), c.remaining);
    execute(kKeychain, "DELETE FROM genp");
  }
  EXPECT_EQ(restarts("com.apple.securityd"), 5);

  // Nothing to delete: the database is not opened at all.
  std::filesystem::remove(hostPath(kKeychain));
  EXPECT_EQ(lua("return clear.keychain('com.apple.weather')"), "true 0");
  EXPECT_EQ(lua("return clear.keychain()"), "error: bad argument #1 to 'keychain' (string expected, got no value)");
}

TEST_F(ClearDatabases, KeychainFailuresReportTheFirstSQLiteError) {
  addItems("com.example.a", "genp", 2);
  // A keychain without inet: the deletions before the failing one stay.
  execute(kKeychain, "DROP TABLE inet");
  EXPECT_EQ(lua("return clear.keychain('com.example.a')"),
            "false sqlite3_exec failed: no such table: inet (error 1)");
  EXPECT_EQ(query(kKeychain, "SELECT count(*) FROM genp"), "0");
  EXPECT_EQ(restarts("com.apple.securityd"), 0) << "securityd is not restarted after a failure";

  std::filesystem::remove(hostPath(kKeychain));
  EXPECT_EQ(lua("return clear.keychain('com.example.a')"),
            "false sqlite3_exec failed: unable to open database file (error 14)");
  EXPECT_FALSE(std::filesystem::exists(hostPath(kKeychain))) << "a missing keychain is not created";
}

TEST_F(ClearDatabases, AFailingRestartGivesFalseWithTheCount) {
  addItems("com.example.a", "keys", 3);
  zntsim("job remove com.apple.securityd");
  EXPECT_EQ(lua("return clear.keychain('com.example.a')"), "false 4");
  EXPECT_EQ(rowsOf("com.example.a"), "0 0 0 0") << "the deletions are done, only the restart failed";
  EXPECT_EQ(lua("return clear.all_keychain()"), "false nil");

  zntsim("tcc add kTCCServiceCamera com.example.a");
  zntsim("job remove com.apple.tccd");
  EXPECT_EQ(lua("return clear.privileges('com.example.a')"), "false 1");
  EXPECT_EQ(lua("return clear.all_privileges()"), "false nil");
}

TEST_F(ClearDatabases, AllKeychainKeepsTheSystemsThreeGroups) {
  for (const char* group : {"apple", "lockdown-identities", "com.apple.apsd", "com.example.a", "com.apple.other"}) {
    for (const char* itemClass : {"genp", "cert", "keys", "inet"}) addItems(group, itemClass, 1);
  }
  EXPECT_EQ(lua("return clear.all_keychain()"), "true nil");
  for (const char* kept : {"apple", "lockdown-identities", "com.apple.apsd"}) {
    EXPECT_EQ(rowsOf(kept), "1 0 1 1") << kept << " stays in genp, cert and keys; inet is emptied";
  }
  EXPECT_EQ(rowsOf("com.example.a"), "0 0 0 0");
  EXPECT_EQ(rowsOf("com.apple.other"), "0 0 0 0");
  EXPECT_EQ(restarts("com.apple.securityd"), 1);
}

TEST_F(ClearDatabases, AllKeychainWithoutSqliteSequenceFailsAfterCommitting) {
  // A keychain whose tables never had AUTOINCREMENT has no sqlite_sequence.
  std::filesystem::remove(hostPath(kKeychain));
  znt::testing::writeFile(hostPath(kKeychain), "");
  execute(kKeychain,
          "CREATE TABLE genp(agrp TEXT NOT NULL); CREATE TABLE cert(agrp TEXT NOT NULL);"
          "CREATE TABLE keys(agrp TEXT NOT NULL); CREATE TABLE inet(agrp TEXT NOT NULL);"
          "INSERT INTO genp VALUES('com.example.a'), ('apple'); INSERT INTO inet VALUES('apple');");
  EXPECT_EQ(lua("return clear.all_keychain()"),
            "false sqlite3_exec failed: no such table: sqlite_sequence (error 1)");
  EXPECT_EQ(query(kKeychain, "SELECT group_concat(agrp) FROM genp"), "apple");
  EXPECT_EQ(query(kKeychain, "SELECT count(*) FROM inet"), "0");
  EXPECT_EQ(restarts("com.apple.securityd"), 0);
}

TEST_F(ClearDatabases, PrivilegesMatchTheIdentifierExactly) {
  for (const char* client : {"com.ex'a", "com.ex", "com.ex'a' OR '1'='1", "com.ex'a%"}) {
    zntsim(std::string("tcc add kTCCServicePhotos ") + shellQuoted(client));
  }
  zntsim("tcc add kTCCServiceCamera \"com.ex'a\" --denied");
  zntsim("tcc add kTCCServiceCamera \"com.ex'a\" --expired");
  EXPECT_EQ(lua("return clear.privileges(\"com.ex'a\")"), "true 3");
  EXPECT_EQ(accessRows("com.ex'a"), "0 0");
  EXPECT_EQ(accessRows("com.ex"), "1 0");
  EXPECT_EQ(accessRows("com.ex'a' OR '1'='1"), "1 0");
  EXPECT_EQ(accessRows("com.ex'a%"), "1 0");
  EXPECT_EQ(lua("return clear.privileges('com.never.asked')"), "true 0");
  EXPECT_EQ(restarts("com.apple.tccd"), 2);
}

TEST_F(ClearDatabases, AllPrivilegesWithoutPoliciesFailsAfterTheOtherDeletions) {
  zntsim("tcc add kTCCServicePhotos com.example.a");
  zntsim("tcc add kTCCServicePhotos com.example.a --expired");
  execute(kTCC,
          "INSERT INTO access_overrides VALUES('kTCCServiceMicrophone');"
          "INSERT INTO policies VALUES(1, 'com.example.mdm', 'U', 'Managed');"
          "INSERT INTO active_policy VALUES('com.example.a', 0, 1);");
  EXPECT_EQ(lua("return clear.all_privileges()"), "true nil");
  for (const char* table : {"access", "access_overrides", "active_policy", "expired", "policies"}) {
    EXPECT_EQ(query(kTCC, std::string("SELECT count(*) FROM ") + table), "0") << table;
  }

  zntsim("tcc add kTCCServicePhotos com.example.a");
  execute(kTCC, "INSERT INTO access_overrides VALUES('kTCCServiceMicrophone'); DROP TABLE policies;");
  EXPECT_EQ(lua("return clear.all_privileges()"), "false sqlite3_exec failed: no such table: policies (error 1)");
  EXPECT_EQ(query(kTCC, "SELECT count(*) FROM access"), "0") << "the deletions before the failure stay";
  EXPECT_EQ(query(kTCC, "SELECT count(*) FROM access_overrides"), "0");
  EXPECT_EQ(restarts("com.apple.tccd"), 1);
}

}  // namespace
}  // namespace znt::clear::testing
