// The product's lua interpreter on the simulated device:
// /var/jb/usr/local/zentara/bin/lua (under the jailbreak root).
//
//   lua [-e CHUNK]... [SCRIPT [ARGS...]]      SCRIPT "-" or none: standard input
//
// The stock Lua 5.3 with what the product adds: the injected libraries are
// loaded first (the overlay makes its client here), the product's module
// folder (/usr/local/zentara/lib/lua/5.3 under the jailbreak root) comes
// first on package.cpath, the globals `sys` and `webview`
// (product_helpers.h) are set, and `touch`, `key`, `sys.mtime` and
// `sys.msleep` (script_globals.h). The script gets its arguments in `arg` and
// as `...`, as with the stock interpreter. Exit status: 0, or 1 after an
// error (the message and a traceback on standard error).

#include <cstdio>
#include <cstring>
#include <string>

#include "lua.hpp"
#include "product_helpers.h"
#include "script_globals.h"
#include "znt/foundation/device_root.h"
#include "znt/runtime/injection.h"
#include "znt/shared/root_prefix.h"

namespace {

constexpr char kProductModules[] = "/usr/local/zentara/lib/lua/5.3/?.so";

int traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (!message) message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  luaL_traceback(L, L, message, 1);
  return 1;
}

bool report(lua_State* L, int status) {
  if (status == LUA_OK) return true;
  std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
  lua_pop(L, 1);
  return false;
}

int callProtected(lua_State* L, int arguments) {
  const int base = lua_gettop(L) - arguments;
  lua_pushcfunction(L, traceback);
  lua_insert(L, base);
  const int status = lua_pcall(L, arguments, 0, base);
  lua_remove(L, base);
  return status;
}

void putProductModulesFirst(lua_State* L) {
  char buffer[kTFPathBufferSize];
  const std::string modules = znt::devicePath(TFJailbreakRootPath(kProductModules, buffer));
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "cpath");
  const std::string cpath = modules + ";" + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
  lua_pop(L, 1);
  lua_pushstring(L, cpath.c_str());
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);
}

// The stock interpreter's `arg`: the script at 0, its arguments from 1, the
// interpreter and options below 0.
void setArgTable(lua_State* L, char** argv, int argc, int script) {
  lua_createtable(L, argc - script - 1, script + 1);
  for (int i = 0; i < argc; ++i) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - script);
  }
  lua_setglobal(L, "arg");
}

int runLua(lua_State* L, int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "-e") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lua: '-e' needs an argument\n");
        return 1;
      }
      const char* chunk = argv[++i];
      if (!report(L, luaL_loadbuffer(L, chunk, std::strlen(chunk), "=(command line)")) ||
          !report(L, callProtected(L, 0))) {
        return 1;
      }
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      break;
    }
  }
  const bool fromStdin = i >= argc || std::strcmp(argv[i], "-") == 0;
  if (i >= argc && i > 1) return 0;  // only -e chunks
  setArgTable(L, argv, argc, i < argc ? i : argc - 1);
  if (!report(L, luaL_loadfile(L, fromStdin ? nullptr : argv[i]))) return 1;
  int arguments = 0;
  for (int a = i + 1; a < argc; ++a, ++arguments) lua_pushstring(L, argv[a]);
  return report(L, callProtected(L, arguments)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  znt::runtime::injectLibraries();
  lua_State* L = luaL_newstate();
  if (!L) {
    std::fprintf(stderr, "lua: cannot create a state: not enough memory\n");
    return 1;
  }
  luaL_openlibs(L);
  putProductModulesFirst(L);
  znt::product::openProductHelpers(L);
  znt::product::openScriptGlobals(L);
  const int status = runLua(L, argc, argv);
  lua_close(L);  // modules' __gc run: the touch module lifts its fingers
  return status;
}
