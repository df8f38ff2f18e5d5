// Root prefixes and root-insensitive path comparison.
//
// The product lives in a rootless jailbreak layout: its files sit under a
// jailbreak root (normally "/var/jb") rather than under "/". These functions
// turn fixed product paths into real ones and let a deliverable recognise its
// host process whatever spelling of the root the system reports.
//
// The first five are answered by the outside library libroot when the loader
// finds it ("libroot.so" here), each falling back alone to the built-in
// behaviour when its symbol is missing; the choice is made once per process.
// Without libroot the fallbacks are the whole behaviour:
//   - root prefix: "";
//   - jailbreak root prefix: "/var/jb" while the device file "/var/LIY"
//     exists, else "" (looked at on every call);
//   - boot UUID: all zeros.
//
// Path results are bounded to 1024 bytes including the terminating zero; a
// longer one is cut to 1023 bytes. A caller-supplied buffer must hold 1024
// bytes; without one, a new buffer comes from malloc and the caller frees it.

#pragma once

#include <cstddef>
#include <string_view>

// Size of every path buffer these functions write.
inline constexpr std::size_t kTFPathBufferSize = 1024;

// Text put in front of a path of the root file system.
const char* TFRootPrefix();
// Text put in front of a product path: "/var/jb" or "".
const char* TFJailbreakRootPrefix();
// Identifier of the current boot.
const char* TFBootUUID();

// The product path under the jailbreak root. A relative path, and with the
// marker present a path under "/var/mobile", stays as it is. Null in, null out.
char* TFJailbreakRootPath(const char* path, char* buffer);
// The path as the root file system names it: the jailbreak root removed, or
// the root prefix added. A relative path stays as it is. Null in, null out.
char* TFRootFSPath(const char* path, char* buffer);

// Path of the running executable inside the device: symbolic links resolved,
// and the boot volume's "/private/preboot/.../procursus" and "/private/var"
// spellings folded to the product's own. Computed once; owned by the library.
const char* TFExecutablePath();

// True when both paths name the same file once the spellings of the root
// ("/private/preboot/.../procursus", "/private/var", "/var/jb") are removed.
bool TFPathsEqualIgnoringRoot(std::string_view a, std::string_view b);
// True when path begins with prefix, both with their root spellings removed.
bool TFPathHasPrefixIgnoringRoot(std::string_view path, std::string_view prefix);

namespace znt::internal {

// The comparison form of a path: its root spellings skipped.
[[nodiscard]] std::string_view pathIgnoringRoot(std::string_view path);
// Steps applied to the executable path after resolving it: the procursus
// spelling and "/private/var" folded.
[[nodiscard]] std::string_view executablePathIgnoringBootVolume(std::string_view path);

}  // namespace znt::internal
