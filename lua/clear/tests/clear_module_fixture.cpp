#include "clear_module_fixture.h"

#include <sqlite3.h>

#include "znt/launchd/job_table.h"
#include "znt/testing/commands.h"

extern "C" int luaopen_clear(lua_State* L);

namespace znt::clear::testing {

void ClearModuleTest::SetUp() {
  DeviceRootTest::SetUp();
  const auto init = znt::testing::runZntsim("device init " + znt::testing::shellQuoted(root_));
  ASSERT_EQ(init.status, 0) << "zntsim device init";
  L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "clear", luaopen_clear, 1);
  lua_pop(L, 1);
}

void ClearModuleTest::TearDown() {
  if (L) lua_close(L);
  DeviceRootTest::TearDown();
}

std::string ClearModuleTest::lua(const std::string& chunk) {
  const int top = lua_gettop(L);
  std::string result;
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    std::string message = lua_tostring(L, -1);
    if (message.starts_with("[string \"")) {
      if (const auto end = message.find("\"]:"); end != std::string::npos) {
        if (const auto colon = message.find(": ", end + 3); colon != std::string::npos) message.erase(0, colon + 2);
      }
    }
    result = "error: " + message;
  } else {
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      std::size_t length = 0;
      const char* text = luaL_tolstring(L, i, &length);
      if (i > top + 1) result += ' ';
      result.append(text, length);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return result;
}

std::string ClearModuleTest::zntsim(const std::string& arguments) {
  const auto run = znt::testing::runZntsim(arguments);
  EXPECT_EQ(run.status, 0) << "zntsim " << arguments;
  return run.output.substr(0, run.output.find('\n'));
}

std::string ClearModuleTest::query(std::string_view databasePath, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(hostPath(databasePath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    result = std::string("error: ") + sqlite3_errmsg(db);
  } else {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      result = std::string("error: ") + sqlite3_errmsg(db);
    } else if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      result = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

void ClearModuleTest::execute(std::string_view databasePath, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(hostPath(databasePath).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

int ClearModuleTest::restarts(std::string_view label) {
  auto jobs = znt::launchd::loadJobs();
  const auto* job = jobs ? znt::launchd::findJob(*jobs, label) : nullptr;
  return job ? job->restarts : -1;
}

}  // namespace znt::clear::testing
