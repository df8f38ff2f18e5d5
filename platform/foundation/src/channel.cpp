#include "znt/foundation/channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/property_list.h"

namespace znt {

namespace {

constexpr std::string_view kChannelsFolder = "/var/run/channels/";
// Messages handled in one go before other callbacks of the loop get a turn.
constexpr int kMessagesPerTurn = 64;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The address of a socket named `name` in the folder `folder` (a host path,
// open as `folderFd`). A path too long for sun_path goes through the folder's
// descriptor instead, which the kernel resolves just the same.
bool socketAddress(const std::string& folder, int folderFd, std::string_view name, sockaddr_un& address,
                   socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = folder + "/" + std::string(name);
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + std::string(name);
    if (path.size() >= sizeof address.sun_path) return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

std::string errnoText(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The socket files of the live subscriptions of this process. Objects made
// once for the life of the process are never destroyed, so their sockets are
// removed here when the process exits normally; after a crash the next poster
// removes them.
std::mutex& liveSocketsMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::set<std::string>& liveSockets() {
  static auto* sockets = new std::set<std::string>();
  return *sockets;
}
void removeLiveSockets() {
  std::lock_guard lock(liveSocketsMutex());
  for (const auto& path : liveSockets()) ::unlink(path.c_str());
}
void addLiveSocket(const std::string& path) {
  static const bool registered = std::atexit(removeLiveSockets) == 0;
  (void)registered;
  std::lock_guard lock(liveSocketsMutex());
  liveSockets().insert(path);
}
void removeLiveSocket(const std::string& path) {
  std::lock_guard lock(liveSocketsMutex());
  liveSockets().erase(path);
}

}  // namespace

std::string channelDirectory(std::string_view channel) { return std::string(kChannelsFolder) + escapedFileName(channel); }

bool channelHasSubscribers(std::string_view channel) {
  DIR* dir = ::opendir(devicePath(channelDirectory(channel)).c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

int postToChannel(std::string_view channel, const Value& message, std::string* error) {
  const auto data = propertyListFromValue(message, PropertyListFormat::Binary, error);
  if (!data) return -1;
  if (data->size() > kMaxMessageSize) {
    if (error) *error = "message of " + std::to_string(data->size()) + " bytes is larger than a channel carries";
    return -1;
  }
  const std::string folder = devicePath(channelDirectory(channel));
  Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return 0;  // nobody ever subscribed

  std::vector<std::string> names;
  if (DIR* dir = ::fdopendir(::fcntl(folderFd.get(), F_DUPFD_CLOEXEC, 0))) {
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  if (names.empty()) return 0;

  Fd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sender.get() < 0) {
    if (error) *error = errnoText("socket");
    return -1;
  }
  const timeval timeout{static_cast<time_t>(kSendTimeout.count() / 1000),
                        static_cast<suseconds_t>(kSendTimeout.count() % 1000 * 1000)};
  ::setsockopt(sender.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  int delivered = 0;
  for (const auto& name : names) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!socketAddress(folder, folderFd.get(), name, address, length)) continue;
    ssize_t sent;
    do {
      sent = ::sendto(sender.get(), data->data(), data->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                      length);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
      ++delivered;
    } else if (errno == ECONNREFUSED) {
      ::unlinkat(folderFd.get(), name.c_str(), 0);  // its subscriber is gone
    }
    // Anything else (a subscriber that did not read in time, a file that is
    // not a socket): this subscriber misses the message, the others do not.
  }
  return delivered;
}

std::unique_ptr<ChannelSubscription> ChannelSubscription::open(RunLoop& loop, std::string_view channel,
                                                               Callback callback, std::string* error) {
  static std::atomic<unsigned> counter{0};
  const std::string folderDevicePath = channelDirectory(channel);
  if (!createDeviceDirectories(folderDevicePath)) {
    if (error) *error = errnoText("cannot create " + folderDevicePath);
    return nullptr;
  }
  const std::string folder = devicePath(folderDevicePath);
  Fd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (folderFd.get() < 0 || fd.get() < 0) {
    if (error) *error = errnoText("cannot open a socket in " + folderDevicePath);
    return nullptr;
  }
  const std::string name = std::to_string(::getpid()) + "." + std::to_string(counter++);
  sockaddr_un address;
  socklen_t length = 0;
  if (!socketAddress(folder, folderFd.get(), name, address, length)) {
    if (error) *error = "socket path too long in " + folderDevicePath;
    return nullptr;
  }
  int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
  if (bound < 0 && errno == EADDRINUSE) {
    // Left by a dead process that had the same pid.
    ::unlinkat(folderFd.get(), name.c_str(), 0);
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
  }
  if (bound < 0) {
    if (error) *error = errnoText("cannot bind a socket in " + folderDevicePath);
    return nullptr;
  }

  std::unique_ptr<ChannelSubscription> subscription(new ChannelSubscription());
  subscription->fd_ = fd.release();
  subscription->socketPath_ = folderDevicePath + "/" + name;
  subscription->hostSocketPath_ = folder + "/" + name;
  addLiveSocket(subscription->hostSocketPath_);
  subscription->callback_ = std::make_shared<Callback>(std::move(callback));
  subscription->alive_ = std::make_shared<bool>(true);
  subscription->loop_ = &loop;
  subscription->buffer_.resize(kMaxMessageSize + 1);
  subscription->source_ = std::make_unique<ReadableSource>(loop, subscription->fd_,
                                                           [self = subscription.get()] { self->drain(); });
  return subscription;
}

ChannelSubscription::~ChannelSubscription() {
  if (alive_) *alive_ = false;
  source_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!hostSocketPath_.empty()) {
    ::unlink(hostSocketPath_.c_str());
    removeLiveSocket(hostSocketPath_);
  }
}

void ChannelSubscription::drain() {
  // The callback may destroy this subscription: keep what the loop below
  // needs, and look at `alive` after every call.
  const auto alive = alive_;
  const auto callback = callback_;
  for (int handled = 0; handled < kMessagesPerTurn; ++handled) {
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: drained
    }
    if (static_cast<std::size_t>(n) > kMaxMessageSize) continue;  // not one of ours
    auto message = valueFromPropertyList(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
    if (!message) continue;  // malformed: dropped
    (*callback)(*message);
    if (!*alive) return;
  }
  // More may be waiting: continue after the loop's other callbacks.
  loop_->post([this, alive] {
    if (*alive) drain();
  });
}

}  // namespace znt
