// App archives (".ipa"): zip files holding one app as "Payload/<Name>.app/".
//
// Reading checks the whole archive before anything is installed: it must be
// a zip file with exactly one "Payload/<Name>.app" folder whose Info.plist
// names an identifier, and no entry may lead outside the bundle it would be
// unpacked into (absolute names, ".." parts, symbolic links). Entries outside
// "Payload/" (iTunesMetadata.plist, signatures...) are not installed.
//
// The device keeps an app's entitlements in its code signature; an archive
// made by the usual tools also carries them as
// "archived-expanded-entitlements.xcent", which is read when present.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znt/appservice/layout.h"

namespace znt::appservice {

// The app of an archive (a host path) as a layout, or nullopt and why.
[[nodiscard]] std::optional<AppLayout> readAppArchive(const std::string& hostPath, std::string* error);

// One entry of an archive to write.
struct ArchiveEntry {
  std::string name;
  std::string content;
  bool symbolicLink = false;  // content is the link's target
};

// Writes a zip file of the entries (a host path). False and why on failure.
[[nodiscard]] bool writeArchive(const std::string& hostPath, const std::vector<ArchiveEntry>& entries,
                                std::string* error);

// The entries of a minimal archive of one app: its Info.plist (identifier,
// name, version, executable) and a placeholder executable.
[[nodiscard]] std::vector<ArchiveEntry> appArchiveEntries(std::string_view identifier, std::string_view name,
                                                          std::string_view version);

}  // namespace znt::appservice
