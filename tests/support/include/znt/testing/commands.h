// Running programs from tests: shell command lines, the built zntsim, and the
// stock lua5.3 loading the built modules.
//
// Standard output is collected through a file rather than a pipe, so that a
// command which leaves a background process behind (a started job, a daemon)
// still returns at once. Standard error goes where the test's goes unless the
// command line redirects it.
#pragma once

#include <string>
#include <string_view>

namespace znt::testing {

struct CommandResult {
  int status = -1;     // exit status; -1 when the command did not exit normally
  std::string output;  // standard output
};

// text between single quotes, safe as one shell word.
[[nodiscard]] std::string shellQuoted(std::string_view text);

// Runs a command line through /bin/sh.
CommandResult runShellCommand(const std::string& commandLine);

// Runs the built zntsim; arguments are a shell fragment (quote what needs it).
// It acts on the device root of the environment (the fixture's).
CommandResult runZntsim(const std::string& arguments);

// The start of a command line that runs the stock lua5.3 with the built Lua
// modules on LUA_CPATH; append the script and its arguments. In the sanitizer
// build the interpreter, not instrumented itself, gets the sanitizer runtimes
// preloaded. Leak checking stays on: the interpreter closes its state before
// it exits, so a leak it reports is ours.
[[nodiscard]] std::string stockLuaCommand();

}  // namespace znt::testing
