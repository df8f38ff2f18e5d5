// Entitlements: what a program is allowed, carried inside its executable.
//
// An executable holds its entitlements as an XML property list (a dictionary)
// in the ELF section named kEntitlementsSection. Programs of the device that
// need them get the section when they are built (link in a source that places
// the text there, see entitlements_section.h); any other program gets it with
// `zntsim sign ENTITLEMENTS.plist PROGRAM`.
//
// A messaging server decides about a peer from the executable that the
// kernel says is on the other end of the socket (peerEntitlements), never
// from anything the peer says about itself.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

inline constexpr char kEntitlementsSection[] = ".znt_entitlements";
// Larger sections are not entitlements of ours and are refused unread.
inline constexpr std::size_t kMaxEntitlementsSize = 64 * 1024;

// The entitlements dictionary of the ELF executable open as fd (read with
// pread, the offset is left alone). An executable without the section has an
// empty dictionary; nullopt (with a reason in error) when the file is not a
// readable ELF file or the section does not hold a dictionary.
[[nodiscard]] std::optional<Dictionary> entitlementsOfExecutable(int fd, std::string* error = nullptr);
// The same for a host path.
[[nodiscard]] std::optional<Dictionary> entitlementsOfExecutableAt(const std::string& hostPath,
                                                                   std::string* error = nullptr);

// True when the entitlement holds the boolean true. Numbers and texts do not
// count: an entitlement is granted by <true/> only.
[[nodiscard]] bool hasEntitlement(const Dictionary& entitlements, std::string_view name);

// The entitlements of the process on the other end of a connected Unix
// socket. The process is pinned by a pidfd taken from the socket
// (SO_PEERPIDFD: the process that connected, even if its pid has since been
// reused; older kernels fall back to SO_PEERCRED and pidfd_open, which leaves
// the short window between the connect and this call). Its executable is opened
// through /proc and the process is then checked to be still alive on that
// pidfd, so the file read is the one the peer was running. nullopt (with a
// reason in error) when any step fails: such a peer is refused.
[[nodiscard]] std::optional<Dictionary> peerEntitlements(int socketFd, std::string* error = nullptr);

}  // namespace znt

namespace znt {

// Gives a program (a host path) the entitlements of an XML or binary property
// list file: the file is checked to hold a dictionary, then placed in the
// program's entitlements section (replacing one it had) with objcopy, which
// writes a new file that is then renamed over the program. False (with a
// reason in error) when the list is not a dictionary or objcopy fails.
[[nodiscard]] bool signExecutable(const std::string& programHostPath, const std::string& entitlementsHostPath,
                                  std::string* error = nullptr);

}  // namespace znt
