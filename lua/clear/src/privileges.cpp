// clear.privileges and clear.all_privileges: withdrawing privacy decisions.
//
//   clear.privileges("com.example.app")  --> restarted, rows deleted
//   clear.all_privileges()               --> restarted, nil
//
// The privacy daemon keeps what each app was allowed or refused in its
// database; without the rows the app asks again. The daemon is restarted so
// that it drops what it cached.

#include <string>

#include "clear_functions.h"
#include "clear_support.h"
#include "database_run.h"
#include "system_commands.h"

namespace znt::clear {

namespace {

constexpr char kTCCPath[] = "/var/mobile/Library/TCC/TCC.db";

}  // namespace

int privileges(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::string identifier(text, length);

  DatabaseRun run(kTCCPath);
  const std::int64_t before = run.totalChanges();
  run.begin();
  run.executeBound("DELETE FROM access WHERE client = ?;", identifier);
  run.executeBound("DELETE FROM expired WHERE client = ?;", identifier);
  const std::int64_t after = run.totalChanges();
  if (!run.finish()) return pushFailure(L, run.errorDescription());
  lua_pushboolean(L, runDeviceCommand(kRestartTccdCommand));
  lua_pushinteger(L, after - before);
  return 2;
}

int allPrivileges(lua_State* L) {
  DatabaseRun run(kTCCPath);
  run.begin();
  run.execute("DELETE FROM access;");
  run.execute("DELETE FROM access_overrides;");
  run.execute("DELETE FROM active_policy;");
  run.execute("DELETE FROM expired;");
  run.execute("DELETE FROM policies;");
  if (!run.finish()) return pushFailure(L, run.errorDescription());
  lua_pushboolean(L, runDeviceCommand(kRestartTccdCommand));
  lua_pushnil(L);
  return 2;
}

}  // namespace znt::clear
