#include "znt/activator/activator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/json.h"
#include "znt/foundation/run_loop.h"

namespace {

using znt::Array;
using znt::Dictionary;
using znt::Value;

constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr int kIoTimeoutMs = 5000;

std::optional<std::string> optionalText(const Value* value) {
  if (!value) return std::nullopt;
  if (const auto* text = value->asString()) return *text;
  return std::nullopt;
}

std::string errorAnswer(std::string_view text) {
  return *znt::jsonFromValue(Dictionary{{"error", std::string(text)}});
}

bool fillAddress(sockaddr_un& address, std::string* error) {
  const std::string path = znt::devicePath(LAActivator::kSocketPath);
  if (path.size() >= sizeof address.sun_path) {
    if (error) *error = "the socket path is too long: " + path;
    return false;
  }
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads one line (without its line feed) within the time limit.
std::optional<std::string> readLine(int fd) {
  std::string line;
  char buffer[4096];
  while (line.size() < kMaxRequest) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, kIoTimeoutMs) <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

}  // namespace

bool LAActivator::isInstalled() {
  struct stat info {};
  return ::stat(znt::devicePath(kInstalledMarkerPath).c_str(), &info) == 0;
}

LAActivator* LAActivator::sharedInstance() {
  if (!isInstalled()) return nullptr;
  static LAActivator* const shared = new LAActivator(znt::executablePath() == kSpringBoardPath, &znt::RunLoop::main());
  return shared;
}

LAActivator::LAActivator(bool insideSpringBoard, znt::RunLoop* serveOn)
    : insideSpringBoard_(insideSpringBoard), serveOn_(serveOn) {}

LAActivator::~LAActivator() {
  serverSource_.reset();
  if (serverFd_ >= 0) {
    ::close(serverFd_);
    ::unlink(znt::devicePath(kSocketPath).c_str());
  }
}

void LAActivator::registerListener(LAListener* listener, std::string_view forName) {
  auto found = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& entry) { return entry.first == forName; });
  if (found != listeners_.end()) {
    found->second = listener;
  } else {
    listeners_.emplace_back(std::string(forName), listener);
  }
  if (insideSpringBoard_ && serveOn_) startServing();
}

void LAActivator::unregisterListenerWithName(std::string_view name) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == name; });
}

LAListener* LAActivator::listenerForName(std::string_view name) const {
  for (const auto& [registered, listener] : listeners_) {
    if (registered == name) return listener;
  }
  return nullptr;
}

std::vector<std::string> LAActivator::registeredListenerNames() const {
  std::vector<std::string> names;
  for (const auto& entry : listeners_) names.push_back(entry.first);
  return names;
}

bool LAActivator::sendEventToListener(LAEvent& event, std::string_view listenerName) {
  LAListener* listener = listenerForName(listenerName);
  if (!listener) return false;
  listener->activatorReceiveEvent(*this, event);
  return event.isHandled();
}

void LAActivator::sendAbortToListener(LAEvent& event, std::string_view listenerName) {
  if (LAListener* listener = listenerForName(listenerName)) listener->activatorAbortEvent(*this, event);
}

std::string LAActivator::answerRequest(std::string_view line) {
  std::string error;
  const auto request = znt::valueFromJson(line, &error);
  if (!request || !request->asDictionary()) return errorAnswer("the request is not a JSON object");
  const auto command = optionalText((*request)["command"]);
  if (command == "list") {
    Array rows;
    for (const auto& [name, listener] : listeners_) {
      rows.push_back(Array{name, listener->activatorRequiresLocalizedTitleForListenerName(*this, name),
                           listener->activatorRequiresLocalizedDescriptionForListenerName(*this, name),
                           listener->activatorRequiresLocalizedGroupForListenerName(*this, name)});
    }
    return *znt::jsonFromValue(Dictionary{{"listeners", std::move(rows)}});
  }
  if (command != "send" && command != "abort") return errorAnswer("unknown command");
  const auto name = optionalText((*request)["listener"]);
  if (!name) return errorAnswer("no listener named");
  if (!listenerForName(*name)) return errorAnswer("no listener \"" + *name + "\" is registered");
  const Value* userInfo = (*request)["userInfo"];
  if (userInfo && !userInfo->asDictionary()) return errorAnswer("the user info must be a JSON object");
  LAEvent event(optionalText((*request)["event"]), optionalText((*request)["mode"]), userInfo ? *userInfo : Value());
  if (command == "abort") {
    sendAbortToListener(event, *name);
    return "{}";
  }
  const bool handled = sendEventToListener(event, *name);
  return *znt::jsonFromValue(Dictionary{{"handled", handled}});
}

void LAActivator::startServing() {
  if (serverFd_ >= 0) return;
  sockaddr_un address{};
  if (!fillAddress(address, nullptr) || !znt::createDeviceDirectories("/var/run/activator")) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(address.sun_path);  // a socket left by an earlier SpringBoard
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  serverFd_ = fd;
  serverSource_ = std::make_unique<znt::ReadableSource>(*serveOn_, fd, [this] { acceptClients(); });
}

void LAActivator::acceptClients() {
  for (;;) {
    const int client = ::accept4(serverFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;  // EAGAIN: no one else is waiting
    if (const auto line = readLine(client)) (void)znt::sendAll(client, answerRequest(*line) + "\n");
    ::close(client);
  }
}

namespace znt::activator {

std::optional<Value> request(const Value& request, std::string* error) {
  sockaddr_un address{};
  if (!fillAddress(address, error)) return std::nullopt;
  const auto text = jsonFromValue(request, JsonStyle::Compact, error);
  if (!text) return std::nullopt;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<Value> answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (error) *error = "no Activator is listening in SpringBoard (" + std::string(std::strerror(errno)) + ")";
  } else if (!znt::sendAll(fd, *text + "\n")) {
    if (error) *error = "cannot send the request";
  } else if (const auto line = readLine(fd)) {
    answer = valueFromJson(*line, error);
  } else if (error) {
    *error = "Activator did not answer";
  }
  ::close(fd);
  return answer;
}

}  // namespace znt::activator
