#include "database_run.h"

#include <memory>

#include "znt/foundation/device_root.h"

namespace znt::clear {

namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

}  // namespace

DatabaseRun::DatabaseRun(const char* devicePath) {
  const std::string host = znt::devicePath(devicePath);
  const int rc = sqlite3_open_v2(host.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    noteFailure(rc, db_ ? sqlite3_errmsg(db_) : nullptr);
    sqlite3_close(db_);  // a handle comes back even when opening fails
    db_ = nullptr;
  }
}

DatabaseRun::~DatabaseRun() { finish(); }

void DatabaseRun::noteFailure(int code, const char* message) {
  if (!ok()) return;
  failedCode_ = code;
  hasMessage_ = message != nullptr;
  if (message) failedMessage_ = message;
}

bool DatabaseRun::begin() {
  if (!execute("BEGIN TRANSACTION;")) return false;
  inTransaction_ = true;
  return true;
}

bool DatabaseRun::execute(const char* sql) {
  if (!ok() || !db_) return false;
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) noteFailure(rc, message ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

bool DatabaseRun::executeBound(const char* sql, std::string_view text) {
  if (!ok() || !db_) return false;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
  if (rc != SQLITE_OK) {
    noteFailure(rc, sqlite3_errmsg(db_));
    return false;
  }
  rc = sqlite3_bind_text(raw, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) {
    noteFailure(rc, sqlite3_errmsg(db_));
    return false;
  }
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    noteFailure(rc, sqlite3_errmsg(db_));
    return false;
  }
  rc = sqlite3_finalize(statement.release());
  if (rc != SQLITE_OK) {
    noteFailure(rc, sqlite3_errmsg(db_));
    return false;
  }
  return true;
}

std::int64_t DatabaseRun::totalChanges() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

bool DatabaseRun::finish() {
  if (!db_) return ok();
  if (inTransaction_) {
    inTransaction_ = false;
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, "END TRANSACTION;", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      noteFailure(rc, message ? message : sqlite3_errmsg(db_));
      // A transaction that cannot be committed is not left open.
      sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    sqlite3_free(message);
  }
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    noteFailure(rc, sqlite3_errmsg(db_));
    sqlite3_close_v2(db_);  // closes once nothing holds it any more
  }
  db_ = nullptr;
  return ok();
}

std::string DatabaseRun::errorDescription() const {
  return "sqlite3_exec failed: " + (hasMessage_ ? failedMessage_ : std::string("(null)")) + " (error " +
         std::to_string(failedCode_) + ")";
}

}  // namespace znt::clear
