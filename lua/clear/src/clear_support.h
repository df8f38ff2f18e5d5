// What every clear function shares: its results, its messages, the device's
// owners, and the shell commands it runs.
//
// Results follow one convention. The first is a boolean, true on success.
// Functions with two results give nil or their value as the second on
// success, and a message on failure. A message caused by a platform error is
// that error's localizedDescription; a failure that has no error object reads
// "(null)", as the platform prints a missing object.

#pragma once

#include <lua.hpp>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace znt::clear {

// The error domain of the clear module's own errors.
inline constexpr char kClearErrorDomain[] = "ch.zenta.error.clear";

// Pushes false and a message; returns 2, the number of results.
int pushFailure(lua_State* L, std::string_view message);
// Pushes false and "(null)": a failure without an error object.
int pushFailureWithoutError(lua_State* L);
// Pushes true and nil; returns 2.
int pushSuccess(lua_State* L);

// A user and a group of the device, as numbers.
struct Owner {
  uid_t user;
  gid_t group;
};
// The device's owner for a user name and a group name ("mobile", "nobody",
// "root", "wheel"), from the device's user and group databases; nullopt when
// either is unknown there.
[[nodiscard]] std::optional<Owner> deviceOwner(std::string_view user, std::string_view group);

// The text of a command for the device's shell. On a simulated device every
// absolute path in it is placed under the device root (the root quoted as one
// shell word, the device part left as written so that its wildcards still
// expand, and only inside the device), and an owner given to chown as
// "user:group" names becomes the device's numbers for them. On a device (no
// device root) the text is returned exactly as written.
[[nodiscard]] std::string deviceCommand(std::string_view command);

// Runs a command on the device (deviceCommand) with TFRunCommand; true when
// its wait status is 0.
bool runDeviceCommand(std::string_view command);

// The three system paths that are used as written when the device has a
// jailbreak root, and otherwise through the root-file-system mapping.
[[nodiscard]] std::string systemPath(const char* path);

// Removes a device folder and what it holds. False and the platform's message
// when it cannot (a missing folder included).
bool removeDeviceItem(std::string_view devicePath, std::string* message);

// Creates a device folder with its missing parents and gives the folder its
// mode and owner. False and the message on failure.
bool createOwnedFolder(std::string_view devicePath, mode_t mode, const Owner& owner, std::string* message);

}  // namespace znt::clear
