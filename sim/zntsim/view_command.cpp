// zntsim view: watch and drive the running SpringBoard from a web browser.
//
//   zntsim view [--listen HOST:PORT]
//
// Serves a page (view/view_server.h) that draws SpringBoard's screen live and
// turns the mouse, touches and the buttons beside the screen into HID events.
// It listens on 127.0.0.1:8730 unless told otherwise, prints the page's URL
// (with the run's key) and serves until SIGINT or SIGTERM. An address that is
// not loopback is taken when --listen names one, with a warning: whoever can
// reach it and has the URL can drive the device.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

#include "command.h"
#include "view/view_server.h"

namespace znt::sim {

namespace {

int serveView(std::span<const std::string> args) {
  view::ListenAddress address;
  if (args.size() == 2 && args[0] == "--listen") {
    std::string error;
    if (!view::parseListenAddress(args[1], address, error)) return usageError("view: " + error);
  } else if (!args.empty()) {
    return usageError("view takes [--listen HOST:PORT]");
  }

  // The signals that end the view are taken by this thread alone; the
  // server's threads, started below, inherit the mask.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  std::string error;
  const auto server = view::ViewServer::bind(address, error);
  if (!server) return lacking("view", error, "pick another port with --listen 127.0.0.1:PORT");
  std::atomic<bool> served{false}, ended{false};
  std::thread serving([&] {
    served = server->run();
    ended = true;
  });
  // The URL is printed once it answers; and a server that does not serve
  // yet cannot be stopped (the end signals wait, blocked, until then).
  while (!ended && !server->serving()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended) {
    serving.join();
    return lacking("view", "the server could not serve on the bound address", "try another --listen address");
  }
  if (address.isLoopback()) {
    std::cout << "zntsim view: listening on loopback only; open this URL in a browser (Ctrl-C stops):\n";
  } else {
    std::cout << "zntsim view: listening on " << address.host << ":" << server->port()
              << ", NOT loopback only: whoever can reach this port and has this URL can watch and drive the "
                 "device (Ctrl-C stops):\n";
  }
  std::cout << server->url() << std::endl;

  const timespec tick{0, 200'000'000};
  while (!ended) {
    if (sigtimedwait(&endSignals, nullptr, &tick) > 0) break;
  }
  server->stop();
  serving.join();
  if (!served) {
    std::cerr << "zntsim: view: the server stopped serving\n";
    return kExitFailed;
  }
  return 0;
}

}  // namespace

std::vector<Command> viewCommands() {
  return {
      {{"view"}, "[--listen HOST:PORT]",
       "Serves a web page that shows SpringBoard's screen live and drives it with the mouse, touches and "
       "buttons (127.0.0.1:8730 by default; prints the URL to open).",
       serveView},
  };
}

}  // namespace znt::sim
