#include "screen_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "screen_protocol.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/json.h"

namespace znt::springboard {

std::unique_ptr<ScreenServer> ScreenServer::open(RunLoop& loop, Handler handler, std::string* error) {
  std::unique_ptr<ScreenServer> server(new ScreenServer());
  server->handler_ = std::move(handler);
  server->hostPath_ = devicePath(kScreenSocketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (server->hostPath_.size() >= sizeof address.sun_path) {
    if (error) *error = "the socket path is too long: " + server->hostPath_;
    return nullptr;
  }
  std::memcpy(address.sun_path, server->hostPath_.c_str(), server->hostPath_.size() + 1);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(server->hostPath_).parent_path(), ignored);
  // A socket left by a SpringBoard that died; only a socket is replaced.
  struct stat st{};
  if (::lstat(server->hostPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(server->hostPath_.c_str());

  server->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const mode_t previousMask = ::umask(0077);  // the socket file is made 0600
  const bool bound =
      server->fd_ >= 0 && ::bind(server->fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(previousMask);
  if (!bound || ::listen(server->fd_, 16) != 0) {
    if (error) *error = server->hostPath_ + ": " + std::strerror(errno);
    if (!bound) server->hostPath_.clear();  // not ours to remove
    return nullptr;
  }
  server->source_ = std::make_unique<ReadableSource>(loop, server->fd_, [s = server.get()] { s->acceptAll(); });
  return server;
}

ScreenServer::~ScreenServer() {
  source_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!hostPath_.empty()) ::unlink(hostPath_.c_str());
}

void ScreenServer::acceptAll() {
  for (;;) {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: none left; anything else: try again when readable
    }
    serve(connection);
    ::close(connection);
  }
}

// One request, read with a short time limit: the clients are local tools
// that send their request at once, and the main thread must not wait long.
void ScreenServer::serve(int connection) {
  const timeval limit{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string request;
  char buffer[4096];
  while (request.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    if (request.size() > kMaxRequestSize) return;
  }
  if (const auto end = request.find('\n'); end != std::string::npos) request.resize(end);
  std::string parseError;
  const auto parsed = valueFromJson(request, &parseError);
  Value answer = parsed ? handler_(*parsed) : Value(Dictionary{{"error", "malformed request: " + parseError}});
  std::string writeError;
  auto text = jsonFromValue(answer, JsonStyle::Compact, &writeError);
  if (!text) text = jsonFromValue(Dictionary{{"error", "the answer cannot be written: " + writeError}});
  (void)sendAll(connection, *text + "\n");  // a requester that left is not an error
}

}  // namespace znt::springboard
