// Small file helpers for tests.
#pragma once

#include <string>
#include <string_view>

namespace znt::testing {

// Writes content to a host path, creating missing parent directories.
void writeFile(const std::string& hostPath, std::string_view content);

// The whole content of a host path; fails the test when it cannot be read.
[[nodiscard]] std::string readFile(const std::string& hostPath);

// A fresh directory under TMPDIR (or /tmp), named after prefix.
[[nodiscard]] std::string makeTempDirectory(std::string_view prefix);

// Removes a directory tree; missing is fine.
void removeTree(const std::string& hostPath);

// Path of a file in the source tree or in the build tree.
[[nodiscard]] std::string sourcePath(std::string_view relative);
[[nodiscard]] std::string buildPath(std::string_view relative);

}  // namespace znt::testing
