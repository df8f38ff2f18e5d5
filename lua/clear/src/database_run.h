// One run of edits on a system database, as keychain and privacy clearing
// make them: open, begin, a few statements, end, close.
//
// The run stops at its first failure: later statements are skipped, and the
// first failure's message and result code are the ones kept (a failing close
// after a failing statement does not replace them). Whatever happened, a
// begun transaction is ended ("END TRANSACTION;", so that what was deleted
// before the failure stays deleted; should that fail too it is rolled back)
// and the database is closed, by finish() or at the latest by the destructor.
//
// The database is opened for reading and writing but never created: a device
// without the file fails the run instead of getting an empty one.

#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace znt::clear {

class DatabaseRun {
 public:
  explicit DatabaseRun(const char* devicePath);
  ~DatabaseRun();
  DatabaseRun(const DatabaseRun&) = delete;
  DatabaseRun& operator=(const DatabaseRun&) = delete;

  // Whether no step has failed so far.
  [[nodiscard]] bool ok() const { return failedCode_ == SQLITE_OK; }

  // "BEGIN TRANSACTION;".
  bool begin();
  // Runs SQL text that holds no outside value.
  bool execute(const char* sql);
  // Prepares a statement with one parameter, binds text to it, steps it to
  // its end and finalizes it.
  bool executeBound(const char* sql, std::string_view text);

  // SQLite's count of rows changed since the database was opened.
  [[nodiscard]] std::int64_t totalChanges() const;

  // Ends a begun transaction and closes the database. Returns ok().
  bool finish();

  // "sqlite3_exec failed: <first message> (error <its code>)".
  [[nodiscard]] std::string errorDescription() const;
  [[nodiscard]] int errorCode() const { return failedCode_; }

 private:
  void noteFailure(int code, const char* message);

  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
  int failedCode_ = SQLITE_OK;
  std::string failedMessage_;
  bool hasMessage_ = false;
};

}  // namespace znt::clear
