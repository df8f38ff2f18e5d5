#include "znt/testing/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace znt::testing {

namespace fs = std::filesystem;

void writeFile(const std::string& hostPath, std::string_view content) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << hostPath;
}

std::string readFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << hostPath;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string makeTempDirectory(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(prefix) + ".XXXXXX";
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  return pattern;
}

void removeTree(const std::string& hostPath) {
  std::error_code ignored;
  fs::remove_all(hostPath, ignored);
}

std::string sourcePath(std::string_view relative) { return ZNT_SOURCE_DIR "/" + std::string(relative); }
std::string buildPath(std::string_view relative) { return ZNT_BUILD_DIR "/" + std::string(relative); }

}  // namespace znt::testing
