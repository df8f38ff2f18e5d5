#include "znt/testing/device_jobs.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "znt/launchd/job_table.h"

namespace znt::testing {

namespace {

// How long a job of a case's device has to end after SIGTERM, and again after
// SIGKILL: ample on a loaded machine, and paid only by a job that ignores
// SIGTERM.
constexpr std::chrono::milliseconds kJobStopGrace{2000};

// Every device root inside folder (folder itself included) that has a job
// table.
std::vector<std::string> deviceRootsUnder(const std::string& folder) {
  namespace fs = std::filesystem;
  constexpr std::string_view table = znt::launchd::kJobTablePath;
  std::vector<std::string> roots;
  std::error_code error;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    std::error_code notAFile;
    if (path.ends_with(table) && it->is_regular_file(notAFile)) {
      roots.push_back(path.substr(0, path.size() - table.size()));
    }
  }
  return roots;
}

}  // namespace

std::vector<std::string> stopDeviceJobs(const std::string& folder) {
  std::vector<std::string> failures;
  const std::string previous = std::getenv("ZNT_DEVICE_ROOT") ? std::getenv("ZNT_DEVICE_ROOT") : "";
  for (const std::string& root : deviceRootsUnder(folder)) {
    ::setenv("ZNT_DEVICE_ROOT", root.c_str(), 1);
    const auto result = znt::launchd::stopAllJobs(kJobStopGrace);
    if (!result) {
      // A table that is no job table records no process (a case may write
      // one on purpose); any other error may hide a job left running.
      if (errno != EINVAL) failures.push_back(root + ": cannot stop its jobs: " + std::strerror(errno));
      continue;
    }
    for (const auto& label : result->stillRunning) failures.push_back(root + ": job " + label + " still runs");
  }
  if (previous.empty()) {
    ::unsetenv("ZNT_DEVICE_ROOT");
  } else {
    ::setenv("ZNT_DEVICE_ROOT", previous.c_str(), 1);
  }
  return failures;
}

}  // namespace znt::testing
