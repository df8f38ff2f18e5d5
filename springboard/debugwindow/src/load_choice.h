// What the library does when it is loaded into a process.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace znt::debugwindow {

enum class LoadChoice {
  Nothing,       // not a process of ours
  HookSpringBoard,  // SpringBoard: install the hooks; the server starts after launch
  StartClient,   // a product program that talks to the overlay
};

// Decides from the executable's device path (TFExecutablePath), the main
// bundle identifier and the argument list: only programs under the product's
// bin folder and SpringBoard itself count; SpringBoard (by bundle identifier)
// gets the hooks; zntengined, lua and any product program started with
// "-client" get a client; other product programs nothing.
[[nodiscard]] LoadChoice chooseAtLoad(std::string_view executablePath, std::string_view bundleIdentifier,
                                      std::span<const std::string> arguments);

}  // namespace znt::debugwindow
