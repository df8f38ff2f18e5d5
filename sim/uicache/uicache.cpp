// uicache for the simulated device: the device's "/bin/uicache".
//
// On a device it rebuilds SpringBoard's icon cache; here there is no icon
// cache to rebuild, so it records that it ran: one line per run, its
// arguments separated by blanks, appended to the device file
// "/var/run/uicache.log". Exit status 0, or 1 when the record cannot be
// written.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  line += '\n';
  constexpr char kLog[] = "/var/run/uicache.log";
  if (!znt::createDeviceDirectories("/var/run")) {
    std::fprintf(stderr, "uicache: cannot create /var/run: %s\n", std::strerror(errno));
    return 1;
  }
  // One write of the whole line to a file opened for appending: runs that
  // overlap never mix their lines.
  const int fd = ::open(znt::devicePath(kLog).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "uicache: cannot write %s: %s\n", kLog, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return 1;
  }
  ::close(fd);
  return 0;
}
