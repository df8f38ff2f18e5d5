#include "znt/devicedata/system_databases.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "owners.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/value.h"

namespace znt::devicedata {

namespace {

// Columns every item table shares after its own ones: the access group, the
// protection class, sync state and the bookkeeping the device adds.
#define ZNT_KEYCHAIN_COMMON_COLUMNS                                                                      \
  "agrp TEXT NOT NULL, pdmn TEXT, sync INTEGER NOT NULL DEFAULT 0, tomb INTEGER NOT NULL DEFAULT 0, "  \
  "sha1 BLOB, vwht TEXT, tkid TEXT, musr BLOB NOT NULL, UUID TEXT, sysb INTEGER DEFAULT 0, "           \
  "pcss INTEGER, pcsk BLOB, pcsi BLOB, persistref BLOB NOT NULL, clip INTEGER NOT NULL DEFAULT 0"

constexpr char kKeychainSchema[] =
    "CREATE TABLE genp(rowid INTEGER PRIMARY KEY AUTOINCREMENT, cdat REAL, mdat REAL, desc BLOB, icmt BLOB, "
    "crtr INTEGER, type INTEGER, scrp INTEGER, labl BLOB, alis BLOB, invi INTEGER, nega INTEGER, cusi INTEGER, "
    "prot BLOB, acct BLOB NOT NULL DEFAULT '', svce BLOB NOT NULL DEFAULT '', gena BLOB, data BLOB, "
    ZNT_KEYCHAIN_COMMON_COLUMNS ", ggrp TEXT, UNIQUE(acct, svce, agrp, sync, vwht, tkid, musr, ggrp));"
    "CREATE TABLE inet(rowid INTEGER PRIMARY KEY AUTOINCREMENT, cdat REAL, mdat REAL, desc BLOB, icmt BLOB, "
    "crtr INTEGER, type INTEGER, scrp INTEGER, labl BLOB, alis BLOB, invi INTEGER, nega INTEGER, cusi INTEGER, "
    "prot BLOB, acct BLOB NOT NULL DEFAULT '', sdmn BLOB NOT NULL DEFAULT '', srvr BLOB NOT NULL DEFAULT '', "
    "ptcl INTEGER NOT NULL DEFAULT 0, atyp BLOB NOT NULL DEFAULT '', port INTEGER NOT NULL DEFAULT 0, "
    "path BLOB NOT NULL DEFAULT '', data BLOB, " ZNT_KEYCHAIN_COMMON_COLUMNS ", "
    "UNIQUE(acct, sdmn, srvr, ptcl, atyp, port, path, agrp, sync, vwht, tkid, musr));"
    "CREATE TABLE cert(rowid INTEGER PRIMARY KEY AUTOINCREMENT, cdat REAL, mdat REAL, "
    "ctyp INTEGER NOT NULL DEFAULT 0, cenc INTEGER, labl BLOB, alis BLOB, subj BLOB, "
    "issr BLOB NOT NULL DEFAULT '', slnr BLOB NOT NULL DEFAULT '', skid BLOB, pkhh BLOB, data BLOB, "
    ZNT_KEYCHAIN_COMMON_COLUMNS ", UNIQUE(ctyp, issr, slnr, agrp, sync, vwht, tkid, musr));"
    "CREATE TABLE keys(rowid INTEGER PRIMARY KEY AUTOINCREMENT, cdat REAL, mdat REAL, "
    "kcls INTEGER NOT NULL DEFAULT 0, labl BLOB, alis BLOB, perm INTEGER, priv INTEGER, modi INTEGER, "
    "klbl BLOB NOT NULL DEFAULT '', atag BLOB NOT NULL DEFAULT '', crtr INTEGER NOT NULL DEFAULT 0, "
    "type INTEGER NOT NULL DEFAULT 0, bsiz INTEGER NOT NULL DEFAULT 0, esiz INTEGER NOT NULL DEFAULT 0, "
    "sdat REAL NOT NULL DEFAULT 0, edat REAL NOT NULL DEFAULT 0, sens INTEGER, asen INTEGER, extr INTEGER, "
    "next INTEGER, encr INTEGER, decr INTEGER, drve INTEGER, sign INTEGER, vrfy INTEGER, snrc INTEGER, "
    "vyrc INTEGER, wrap INTEGER, unwp INTEGER, data BLOB, " ZNT_KEYCHAIN_COMMON_COLUMNS ", "
    "UNIQUE(kcls, klbl, atag, crtr, type, bsiz, esiz, sdat, edat, agrp, sync, vwht, tkid, musr));"
    "CREATE INDEX genpagrp ON genp(agrp);"
    "CREATE INDEX inetagrp ON inet(agrp);"
    "CREATE INDEX certagrp ON cert(agrp);"
    "CREATE INDEX keysagrp ON keys(agrp);"
    "CREATE TABLE tversion(version INTEGER, minor INTEGER);"
    "INSERT INTO tversion VALUES(12, 6);";

#undef ZNT_KEYCHAIN_COMMON_COLUMNS

constexpr char kTCCSchema[] =
    "CREATE TABLE admin(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
    "INSERT INTO admin VALUES('version', 20);"
    "CREATE TABLE policies(id INTEGER NOT NULL PRIMARY KEY, bundle_id TEXT NOT NULL, uuid TEXT NOT NULL, "
    "display TEXT NOT NULL, UNIQUE (bundle_id, uuid));"
    "CREATE TABLE active_policy(client TEXT NOT NULL, client_type INTEGER NOT NULL, policy_id INTEGER NOT NULL, "
    "PRIMARY KEY (client, client_type), "
    "FOREIGN KEY (policy_id) REFERENCES policies(id) ON DELETE CASCADE ON UPDATE CASCADE);"
    "CREATE TABLE access(service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL, "
    "auth_value INTEGER NOT NULL, auth_reason INTEGER NOT NULL, auth_version INTEGER NOT NULL, csreq BLOB, "
    "policy_id INTEGER, indirect_object_identifier_type INTEGER, "
    "indirect_object_identifier TEXT NOT NULL DEFAULT 'UNUSED', indirect_object_code_identity BLOB, "
    "flags INTEGER, last_modified INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)), "
    "PRIMARY KEY (service, client, client_type, indirect_object_identifier), "
    "FOREIGN KEY (policy_id) REFERENCES policies(id) ON DELETE CASCADE ON UPDATE CASCADE);"
    "CREATE TABLE access_overrides(service TEXT NOT NULL PRIMARY KEY);"
    "CREATE TABLE expired(service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL, "
    "csreq BLOB, last_modified INTEGER NOT NULL, "
    "expired_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER)), "
    "PRIMARY KEY (service, client, client_type));";

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

Database open(const char* devicePath, int flags, std::string* error) {
  sqlite3* raw = nullptr;
  const std::string host = znt::devicePath(devicePath);
  const int rc = sqlite3_open_v2(host.c_str(), &raw, flags, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    fail(error, std::string(devicePath) + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return nullptr;
  }
  return db;
}

// Creates a database file with its schema, then gives it its owner and mode.
bool createDatabase(const char* devicePath, const char* schema, uid_t owner, gid_t group, mode_t mode,
                    std::string* error) {
  const std::filesystem::path host = znt::devicePath(devicePath);
  std::error_code ec;
  if (std::filesystem::exists(host, ec)) return true;
  std::filesystem::create_directories(host.parent_path(), ec);
  if (ec) return fail(error, host.parent_path().string() + ": " + ec.message());
  {
    Database db = open(devicePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) return false;
    char* message = nullptr;
    if (sqlite3_exec(db.get(), schema, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = std::string(devicePath) + ": " + (message ? message : "cannot create the schema");
      sqlite3_free(message);
      db.reset();
      std::filesystem::remove(host, ec);
      return fail(error, std::move(text));
    }
  }
  if (::chown(host.c_str(), owner, group) != 0 || ::chmod(host.c_str(), mode) != 0) {
    return fail(error, host.string() + ": " + std::strerror(errno));
  }
  ::chown(host.parent_path().c_str(), owner, group);
  return true;
}

bool execute(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return fail(error, std::move(text));
}

std::string numbered(const std::string& text, std::int64_t n, std::int64_t count) {
  return count > 1 ? text + std::to_string(n) : text;
}

}  // namespace

bool createKeychainDatabase(std::string* error) {
  return createDatabase(kKeychainPath, kKeychainSchema, kRootUser, kWheelGroup, 0600, error);
}

bool createTCCDatabase(std::string* error) {
  return createDatabase(kTCCPath, kTCCSchema, kMobileUser, kMobileGroup, 0644, error);
}

bool addKeychainItems(const KeychainItem& item, std::int64_t count, std::string* error) {
  // The class names the table; only the four item tables may be named.
  const char* insert = nullptr;
  if (item.itemClass == "genp") {
    insert = "INSERT INTO genp(cdat, mdat, acct, svce, labl, agrp, pdmn, musr, UUID, persistref) "
             "VALUES(?1, ?1, ?2, ?3, ?4, ?5, 'ak', X'', ?6, ?7)";
  } else if (item.itemClass == "inet") {
    insert = "INSERT INTO inet(cdat, mdat, acct, srvr, labl, agrp, pdmn, musr, UUID, persistref) "
             "VALUES(?1, ?1, ?2, ?3, ?4, ?5, 'ak', X'', ?6, ?7)";
  } else if (item.itemClass == "cert") {
    insert = "INSERT INTO cert(cdat, mdat, slnr, issr, labl, agrp, pdmn, musr, UUID, persistref) "
             "VALUES(?1, ?1, ?2, ?3, ?4, ?5, 'ak', X'', ?6, ?7)";
  } else if (item.itemClass == "keys") {
    insert = "INSERT INTO keys(cdat, mdat, atag, klbl, labl, agrp, pdmn, musr, UUID, persistref) "
             "VALUES(?1, ?1, ?2, ?3, ?4, ?5, 'ak', X'', ?6, ?7)";
  } else {
    return fail(error, "'" + item.itemClass + "' is no keychain class (genp, inet, cert or keys)");
  }
  if (count < 1) return fail(error, "the count must be at least 1");
  Database db = open(kKeychainPath, SQLITE_OPEN_READWRITE, error);
  if (!db) return false;
  if (!execute(db.get(), "BEGIN", error)) return false;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), insert, -1, &raw, nullptr) != SQLITE_OK) {
    fail(error, sqlite3_errmsg(db.get()));
    execute(db.get(), "ROLLBACK", nullptr);
    return false;
  }
  Statement statement(raw);
  const double now = Date::fromUnix(static_cast<double>(::time(nullptr))).sinceReferenceDate;
  const std::string account = item.account.empty() && count > 1 ? "item" : item.account;
  for (std::int64_t n = 1; n <= count; ++n) {
    const std::string numberedAccount = numbered(account, n, count);
    const std::string uuid = Uuid::random().text();
    const Uuid reference = Uuid::random();
    sqlite3_bind_double(raw, 1, now);
    sqlite3_bind_blob(raw, 2, numberedAccount.data(), static_cast<int>(numberedAccount.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(raw, 3, item.service.data(), static_cast<int>(item.service.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(raw, 4, item.label.data(), static_cast<int>(item.label.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 5, item.accessGroup.data(), static_cast<int>(item.accessGroup.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 6, uuid.data(), static_cast<int>(uuid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(raw, 7, reference.bytes.data(), static_cast<int>(reference.bytes.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) {
      fail(error, sqlite3_errmsg(db.get()));
      statement.reset();
      execute(db.get(), "ROLLBACK", nullptr);
      return false;
    }
    sqlite3_reset(raw);
  }
  statement.reset();
  return execute(db.get(), "COMMIT", error);
}

bool addTCCAccess(const TCCAccess& access, std::string* error) {
  Database db = open(kTCCPath, SQLITE_OPEN_READWRITE, error);
  if (!db) return false;
  const char* sql = access.expired
                        ? "INSERT OR REPLACE INTO expired(service, client, client_type, last_modified) "
                          "VALUES(?1, ?2, 0, CAST(strftime('%s','now') AS INTEGER))"
                        : "INSERT OR REPLACE INTO access(service, client, client_type, auth_value, auth_reason, "
                          "auth_version, flags) VALUES(?1, ?2, 0, ?3, 2, 1, 0)";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr) != SQLITE_OK) return fail(error, sqlite3_errmsg(db.get()));
  Statement statement(raw);
  sqlite3_bind_text(raw, 1, access.service.data(), static_cast<int>(access.service.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, access.client.data(), static_cast<int>(access.client.size()), SQLITE_TRANSIENT);
  if (!access.expired) sqlite3_bind_int(raw, 3, access.authValue);
  if (sqlite3_step(raw) != SQLITE_DONE) return fail(error, sqlite3_errmsg(db.get()));
  return true;
}

}  // namespace znt::devicedata
