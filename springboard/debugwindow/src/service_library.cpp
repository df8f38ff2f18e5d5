// libzntdebugservice.so: what happens when the library is loaded.
//
// It registers GeneratedDebugWindow in the runtime, then decides from the
// process it is in: in SpringBoard it hooks the launch (the server starts
// once SpringBoard has finished launching, and holds SpringBoard's readiness
// until it listens); in zntengined, lua and product programs started with
// "-client" it makes the process's client and opens its channel; anywhere
// else it does nothing more.
#include "load_choice.h"
#include "generated_debug_window.h"
#include "runtime_class.h"
#include "znt/runtime/bundle.h"
#include "znt/shared/root_prefix.h"

namespace {

__attribute__((constructor)) void debugServiceLoaded() {
  using namespace znt::debugwindow;
  registerGeneratedDebugWindowClass();
  const char* executable = TFExecutablePath();
  switch (chooseAtLoad(executable ? executable : "", znt::runtime::mainBundleIdentifier(),
                       znt::runtime::processArguments())) {
    case LoadChoice::HookSpringBoard:
      installSpringBoardHooks();
      break;
    case LoadChoice::StartClient:
      if (GeneratedDebugWindow* client = GeneratedDebugWindow::sharedClient()) client->runAsClient();
      break;
    case LoadChoice::Nothing:
      break;
  }
}

}  // namespace
