#include "screen_protocol.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "znt/foundation/files.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/json.h"

namespace znt::springboard {

namespace {

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

std::optional<std::string> requestSpringBoardText(const Value& request, std::string* error) {
  const auto text = jsonFromValue(request);
  if (!text) {
    fail(error, "the request cannot be written as JSON");
    return std::nullopt;
  }
  const std::string path = devicePath(kScreenSocketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    fail(error, "the socket path is too long: " + path);
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) {
    fail(error, std::strerror(errno));
    return std::nullopt;
  }
  // A snapshot of a busy SpringBoard may take a moment; a hung one must not
  // hang the caller.
  const timeval timeout{10, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail(error, std::string("SpringBoard is not running (") + std::strerror(errno) + ")");
    return std::nullopt;
  }
  if (!znt::sendAll(socket.fd(), *text + "\n")) {
    fail(error, std::string("cannot send the request: ") + std::strerror(errno));
    return std::nullopt;
  }
  std::string answer;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(error, std::string("no answer: ") + std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  if (answer.empty()) {
    fail(error, "SpringBoard closed the connection without an answer");
    return std::nullopt;
  }
  if (answer.back() == '\n') answer.pop_back();
  return answer;
}

std::optional<Value> requestSpringBoard(const Value& request, std::string* error) {
  const auto answer = requestSpringBoardText(request, error);
  if (!answer) return std::nullopt;
  std::string parseError;
  auto value = valueFromJson(*answer, &parseError);
  if (!value) fail(error, parseError);
  return value;
}

}  // namespace znt::springboard
