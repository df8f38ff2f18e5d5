// Prints what the root-prefix functions answer in a fresh process, one
// "name=value" line each, so that tests can run it beside different libroot
// builds (the choice of functions is made once per process).
#include <cstdio>
#include <cstdlib>

#include "znt/shared/root_prefix.h"

int main() {
  char* jbpath = TFJailbreakRootPath("/usr/bin/x", nullptr);
  char* rootfs = TFRootFSPath("/etc/hosts", nullptr);
  std::printf("root=%s\njbroot=%s\nuuid=%s\njbpath=%s\nrootfs=%s\nexe=%s\n", TFRootPrefix(), TFJailbreakRootPrefix(),
              TFBootUUID(), jbpath, rootfs, TFExecutablePath());
  std::free(jbpath);
  std::free(rootfs);
  return 0;
}
