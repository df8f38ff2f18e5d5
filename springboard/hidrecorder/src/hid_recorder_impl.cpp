// libznthidrecorder.so: what happens when the library is loaded into a
// process. Only SpringBoard gets anything (springboard_hooks.h).
#include "springboard_hooks.h"
#include "znt/shared/root_prefix.h"

namespace {

__attribute__((constructor)) void hidRecorderLoaded() {
  const char* executable = TFExecutablePath();
  (void)znt::hidrecorder::attachToSpringBoard(executable ? executable : "");
}

}  // namespace
