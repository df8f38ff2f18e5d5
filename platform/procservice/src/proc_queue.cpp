#include "znt/procservice/proc_queue.h"

#include <sqlite3.h>

#include <string>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/notifications.h"
#include "znt/foundation/property_list.h"
#include "znt/foundation/run_loop.h"

namespace {

using znt::Value;

constexpr char kSchema[] =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS defaults ("
    "  domain TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, PRIMARY KEY (domain, key));"
    "CREATE TABLE IF NOT EXISTS objects (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS queue ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL, value BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS queue_by_key ON queue (key, id);";

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] bool ok() const { return statement_ != nullptr; }
  Statement& bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int index, std::string_view data) {
    sqlite3_bind_blob(statement_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
  [[nodiscard]] std::string_view text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
             : std::string_view();
  }
  [[nodiscard]] std::string_view blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
             : std::string_view();
  }
  [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::optional<std::string> encode(const Value& value, std::string* error) {
  return znt::propertyListFromValue(value, znt::PropertyListFormat::Binary, error);
}

Value decode(std::string_view data) {
  auto value = znt::valueFromPropertyList(data);
  return value ? std::move(*value) : Value();
}

ProcQueue::RemoteDefaultsChangedMethod& addedMethod() {
  static auto* method = new ProcQueue::RemoteDefaultsChangedMethod();
  return *method;
}

}  // namespace

ProcQueue* ProcQueue::sharedClient() {
  static ProcQueue* const client = new ProcQueue();  // kept for the life of the process
  return client;
}

ProcQueue::ProcQueue(std::string databaseDevicePath) : databaseDevicePath_(std::move(databaseDevicePath)) {}

ProcQueue::~ProcQueue() {
  if (db_) sqlite3_close(db_);
}

bool ProcQueue::open(std::string* error) {
  if (db_) return true;
  const std::string path = databaseDevicePath_;
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !znt::createDeviceDirectories(path.substr(0, slash))) {
    if (error) *error = "cannot create the folder of " + path;
    return false;
  }
  sqlite3* db = nullptr;
  const std::string host = znt::devicePath(path);
  if (sqlite3_open_v2(host.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error) *error = "cannot open " + path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  // Several processes share the file: wait for each other's writes.
  sqlite3_busy_timeout(db, 5000);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = "cannot set up " + path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  return true;
}

Value ProcQueue::unsafeDefaultsDictionary() {
  std::lock_guard lock(mutex_);
  if (!open(nullptr)) return Value();
  Statement select(db_, "SELECT domain, key, value FROM defaults ORDER BY rowid");
  znt::Dictionary all;
  int status;
  while ((status = select.step()) == SQLITE_ROW) {
    const Value domain(std::string(select.text(0)));
    Value* settings = all.find(domain);
    if (!settings) {
      all.set(domain, znt::Dictionary());
      settings = all.find(domain);
    }
    Value value = decode(select.blob(2));
    if (!value.isAbsent()) settings->asDictionary()->set(std::string(select.text(1)), std::move(value));
  }
  if (status != SQLITE_DONE) return Value();
  // Single values after the domains; setObject() keeps their names apart.
  Statement objects(db_, "SELECT key, value FROM objects ORDER BY rowid");
  while ((status = objects.step()) == SQLITE_ROW) {
    Value value = decode(objects.blob(1));
    if (!value.isAbsent()) all.set(std::string(objects.text(0)), std::move(value));
  }
  if (status != SQLITE_DONE) return Value();
  return all;
}

Value ProcQueue::objectForKey(std::string_view key) {
  const Value all = unsafeDefaultsDictionary();
  const Value* object = all[key];
  return object ? *object : Value();
}

bool ProcQueue::setObject(const Value& object, std::string_view forKey, std::string* error) {
  // Everything is encoded before the store is touched, so a value that a
  // property list cannot hold changes nothing.
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::string> single;
  if (const auto* dictionary = object.asDictionary()) {
    for (const auto& [key, value] : *dictionary) {
      const auto* name = key.asString();
      if (!name) {
        if (error) *error = "a domain's settings need text keys";
        return false;
      }
      auto data = encode(value, error);
      if (!data) return false;
      settings.emplace_back(*name, std::move(*data));
    }
  } else {
    single = encode(object, error);
    if (!single) return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!open(error)) return false;
    const auto fail = [&] {
      if (error) *error = sqlite3_errmsg(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    };
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    Statement dropDomain(db_, "DELETE FROM defaults WHERE domain = ?1");
    Statement dropSingle(db_, "DELETE FROM objects WHERE key = ?1");
    if (dropDomain.bind(1, forKey).step() != SQLITE_DONE || dropSingle.bind(1, forKey).step() != SQLITE_DONE) {
      return fail();
    }
    if (single) {
      Statement insert(db_, "INSERT INTO objects (key, value) VALUES (?1, ?2)");
      if (insert.bind(1, forKey).bindBlob(2, *single).step() != SQLITE_DONE) return fail();
    }
    for (const auto& [key, data] : settings) {
      Statement insert(db_, "INSERT INTO defaults (domain, key, value) VALUES (?1, ?2, ?3)");
      if (insert.bind(1, forKey).bind(2, key).bindBlob(3, data).step() != SQLITE_DONE) return fail();
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  }
  znt::postNotification(kDefaultsChangedNotification);
  return true;
}

bool ProcQueue::unsafeProcQueuePushTailObject(const Value& object, std::string_view forKey) {
  {
    std::lock_guard lock(mutex_);
    const auto data = encode(object, nullptr);
    if (!data || !open(nullptr)) return false;
    Statement insert(db_, "INSERT INTO queue (key, value) VALUES (?1, ?2)");
    if (insert.bind(1, forKey).bindBlob(2, *data).step() != SQLITE_DONE) return false;
  }
  znt::postNotification(kQueueChangedNotification);
  return true;
}

bool ProcQueue::setDefaultsValue(std::string_view domain, std::string_view key, const Value& value,
                                 std::string* error) {
  {
    std::lock_guard lock(mutex_);
    const auto data = encode(value, error);
    if (!data || !open(error)) return false;
    // A domain takes the place of a single value of the same name.
    Statement dropSingle(db_, "DELETE FROM objects WHERE key = ?1");
    if (dropSingle.bind(1, domain).step() != SQLITE_DONE) {
      if (error) *error = sqlite3_errmsg(db_);
      return false;
    }
    // An update keeps the setting's place (its rowid) in the dictionary order.
    Statement upsert(db_,
                     "INSERT INTO defaults (domain, key, value) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (domain, key) DO UPDATE SET value = excluded.value");
    if (upsert.bind(1, domain).bind(2, key).bindBlob(3, *data).step() != SQLITE_DONE) {
      if (error) *error = sqlite3_errmsg(db_);
      return false;
    }
  }
  znt::postNotification(kDefaultsChangedNotification);
  return true;
}

std::optional<std::vector<Value>> ProcQueue::procQueueObjects(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!open(nullptr)) return std::nullopt;
  Statement select(db_, "SELECT value FROM queue WHERE key = ?1 ORDER BY id");
  select.bind(1, key);
  std::vector<Value> objects;
  int status;
  while ((status = select.step()) == SQLITE_ROW) objects.push_back(decode(select.blob(0)));
  if (status != SQLITE_DONE) return std::nullopt;
  return objects;
}

Value ProcQueue::procQueuePopHeadObject(std::string_view key) {
  Value object;
  {
    std::lock_guard lock(mutex_);
    if (!open(nullptr)) return Value();
    // One statement, so that two consumers never take the same object.
    Statement pop(db_,
                  "DELETE FROM queue WHERE id = (SELECT id FROM queue WHERE key = ?1 ORDER BY id LIMIT 1) "
                  "RETURNING value");
    if (pop.bind(1, key).step() != SQLITE_ROW) return Value();
    object = decode(pop.blob(0));
    while (pop.step() == SQLITE_ROW) {
    }
  }
  znt::postNotification(kQueueChangedNotification);
  return object;
}

void ProcQueue::addRemoteDefaultsChangedMethod(RemoteDefaultsChangedMethod method) {
  const bool first = !addedMethod();
  addedMethod() = std::move(method);
  if (!first) return;
  ProcQueue* client = sharedClient();
  auto& loop = znt::RunLoop::main();
  client->defaultsObserver_ = znt::NotificationObserver::open(
      loop, kDefaultsChangedNotification, [client](const std::string&) { client->remoteDefaultsChanged(); });
  loop.post([client] { client->remoteDefaultsChanged(); });
}

bool ProcQueue::respondsToRemoteDefaultsChanged() { return static_cast<bool>(addedMethod()); }

void ProcQueue::remoteDefaultsChanged() {
  if (addedMethod()) addedMethod()(*this);
}
