#include "znt/testing/device_root_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "znt/foundation/device_profile.h"
#include "znt/foundation/device_root.h"
#include "znt/testing/device_jobs.h"
#include "znt/testing/files.h"

namespace znt::testing {

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

std::set<int> childProcesses() {
  // Each thread lists the children it started; a zombie counts, since it was
  // never waited for.
  std::set<int> children;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return children;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
    for (int pid; in >> pid;) children.insert(pid);
  }
  ::closedir(tasks);
  return children;
}

void DeviceRootTest::SetUp() {
  openDescriptors_ = openDescriptors();
  if (const char* saved = std::getenv("ZNT_DEVICE_ROOT")) {
    hadRoot_ = true;
    savedRoot_ = saved;
  }
  root_ = makeTempDirectory("znt-device");
  ::setenv("ZNT_DEVICE_ROOT", root_.c_str(), 1);
  // The device profile is what makes a folder a device for zntsim.
  ASSERT_TRUE(DeviceProfile{}.save()) << "cannot write the device profile under " << root_;
}

void DeviceRootTest::TearDown() {
  // First, as shutting the device down would (see device_jobs.h): a job the
  // case started in this very process is its child, and is reaped once
  // stopped.
  for (const auto& failure : stopDeviceJobs(root_)) ADD_FAILURE() << failure;
  EXPECT_EQ(childProcesses(), std::set<int>{}) << "the case left child processes running";
  EXPECT_EQ(openDescriptors(), openDescriptors_) << "the case leaked or closed descriptors";
  removeTree(root_);
  if (hadRoot_) {
    ::setenv("ZNT_DEVICE_ROOT", savedRoot_.c_str(), 1);
  } else {
    ::unsetenv("ZNT_DEVICE_ROOT");
  }
}

std::string DeviceRootTest::hostPath(std::string_view devicePath) const { return znt::devicePath(devicePath); }

void DeviceRootTest::writeDeviceFile(std::string_view devicePath, std::string_view content) const {
  writeFile(hostPath(devicePath), content);
}

}  // namespace znt::testing
