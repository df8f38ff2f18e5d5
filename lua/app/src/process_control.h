// Starting and stopping apps, and what runs, for scripts.
//
//   run(app [, background])   0 when the service launched the app, else 1;
//                             background counts only when it is a boolean
//   quit(app | "*" | pid)     0 on success, else 1 ("*": every app; a number
//                             is a process id, sent SIGKILL)
//   is_running(app)           the service's process id for the app is above 0
//   pid(app)                  the service's process id, as it gives it (-1
//                             when the app does not run)
//   used_memory(app | pid)    resident memory in MiB (a float), or nil
//   front_pid()               process id and identifier of the frontmost
//                             app, or nil, nil
//   front_bid()               identifier of the frontmost app, or nil
//   all_procs([true])         every process as {pid, ppid, pgid, name, uid,
//                             user}; given true, only the running apps, each
//                             with its "bid"
//
// An app is an app_item or an identifier string (taken as it is; numbers as
// their text). "uid" and "user" are set when the device's user database
// (/etc/passwd under the device root) knows the process's effective user.
//
// quit with a number refuses process ids that name no single process: 0 and
// below (which would signal a process group, or every process), and ids
// beyond the range of process ids (which would be cut to another process's
// id): it returns 1 and signals nothing.

#pragma once

#include <lua.hpp>

namespace znt::app {

int run(lua_State* L);
int quit(lua_State* L);
int isRunning(lua_State* L);
int pid(lua_State* L);
int usedMemory(lua_State* L);
int frontPid(lua_State* L);
int frontBid(lua_State* L);
int allProcs(lua_State* L);

}  // namespace znt::app
