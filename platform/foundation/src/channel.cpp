#include "znt/foundation/channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// The generation of the device's channels: an 8-byte counter in the file
// /var/run/channels/.generation (no channel's folder can have that name) that
// grows by one after every subscription binds its socket or removes it, and
// after a poster removes a dead subscriber's socket. A poster that listed a
// channel's folder at some generation knows that listing still holds while
// the generation stays. Each process maps the file of the device root in use
// and closes the descriptor, so reading the counter costs no system call;
// once a second the file is looked up again, so that a device made anew at
// the same path is followed. The file is made only inside a device root that
// exists. nullptr when the counter cannot be mapped; callers then list.
class Generation {
 public:
  // The counter of the device root in use, with the lock held while it is
  // used. `mapping` tells the files mapped apart: it changes whenever another
  // file is mapped, and counters of two files compare as nothing.
  static std::uint64_t* counter(std::unique_lock<std::mutex>& lock, std::uint64_t* mapping = nullptr) {
    static auto* const state = new Generation();  // never destroyed: posters may run at exit
    const std::string root = deviceRoot();
    lock = std::unique_lock(state->mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (root != state->root_ || now - state->looked_ >= kLookAgain) state->lookUp(root, now);
    if (mapping) *mapping = state->mappings_;
    return state->counter_;
  }

  // Adds one to the counter of the device root in use; false when it cannot.
  static bool advance() {
    std::unique_lock<std::mutex> lock;
    std::uint64_t* value = counter(lock);
    if (!value) return false;
    std::atomic_ref(*value).fetch_add(1);
    return true;
  }

 private:
  static constexpr std::chrono::seconds kLookAgain{1};

  void lookUp(const std::string& root, std::chrono::steady_clock::time_point now) {
    looked_ = now;
    const std::string path = devicePath(std::string(kChannelsFolder) + ".generation");
    struct stat status{};
    if (counter_ && root == root_ && ::stat(path.c_str(), &status) == 0 && status.st_dev == device_ &&
        status.st_ino == inode_) {
      return;  // the file mapped is still the one there
    }
    if (counter_) ::munmap(counter_, sizeof(std::uint64_t));
    counter_ = nullptr;
    ++mappings_;
    root_ = root;
    if (!root.empty() && ::access(root.c_str(), F_OK) != 0) return;  // a device that is gone
    if (!createDeviceDirectories(kChannelsFolder)) return;
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) < 0 || !S_ISREG(status.st_mode)) return;
    // Extending a file that is already 8 bytes long leaves it as it is.
    if (status.st_size < static_cast<off_t>(sizeof(std::uint64_t)) &&
        ::ftruncate(fd.get(), sizeof(std::uint64_t)) < 0) {
      return;
    }
    void* mapped = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mapped == MAP_FAILED) return;
    static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "shared between processes");
    counter_ = static_cast<std::uint64_t*>(mapped);
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }

  std::mutex mutex_;
  std::string root_;
  std::chrono::steady_clock::time_point looked_;
  std::uint64_t* counter_ = nullptr;
  std::uint64_t mappings_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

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
  if (!liveSockets().empty()) Generation::advance();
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

// The subscribers of a channel as its folder has them now: the folder, held
// open, and the names of the socket files in it (live or not yet found dead).
class Subscribers {
 public:
  explicit Subscribers(std::string_view channel)
      : folder_(devicePath(channelDirectory(channel))),
        folderFd_(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (folderFd_.get() < 0) return;  // nobody ever subscribed
    if (DIR* dir = ::fdopendir(::fcntl(folderFd_.get(), F_DUPFD_CLOEXEC, 0))) {
      ::rewinddir(dir);
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names_.emplace_back(entry->d_name);
      }
      ::closedir(dir);
    }
  }

  [[nodiscard]] bool empty() const { return names_.empty(); }
  [[nodiscard]] const std::vector<std::string>& names() const { return names_; }
  [[nodiscard]] bool address(std::string_view name, sockaddr_un& address, socklen_t& length) const {
    return socketAddress(folder_, folderFd_.get(), name, address, length);
  }
  // Removes the socket of a subscriber found dead.
  void remove(const std::string& name) const {
    if (::unlinkat(folderFd_.get(), name.c_str(), 0) == 0) Generation::advance();
  }

 private:
  std::string folder_;
  Fd folderFd_;
  std::vector<std::string> names_;
};

}  // namespace

std::string channelDirectory(std::string_view channel) { return std::string(kChannelsFolder) + escapedFileName(channel); }

bool channelHasSubscribers(std::string_view channel) {
  // What the last listing found, reused while the generation of the
  // channels is the one it was made at.
  struct Listing {
    std::string channel;
    std::uint64_t mapping = 0;
    std::uint64_t generation = 0;
    bool hasEntries = false;
  };
  static auto* const last = new Listing();  // guarded by the generation's lock

  std::unique_lock<std::mutex> lock;
  std::uint64_t mapping = 0;
  std::uint64_t* generation = Generation::counter(lock, &mapping);
  const std::uint64_t now = generation ? std::atomic_ref(*generation).load() : 0;
  if (generation && last->mapping == mapping && last->generation == now && last->channel == channel) {
    return last->hasEntries;
  }

  const bool found = !Subscribers(channel).empty();
  if (generation) *last = Listing{std::string(channel), mapping, now, found};
  return found;
}

bool channelHasLiveSubscriber(std::string_view channel) {
  const Subscribers subscribers(channel);
  for (const auto& name : subscribers.names()) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!subscribers.address(name, address, length)) continue;
    Fd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) return false;
    // Connecting a datagram socket sends nothing; a dead subscriber's refuses.
    if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  }
  return false;
}

int postToChannel(std::string_view channel, const Value& message, std::string* error) {
  const auto data = propertyListFromValue(message, PropertyListFormat::Binary, error);
  if (!data) return -1;
  if (data->size() > kMaxMessageSize) {
    if (error) *error = "message of " + std::to_string(data->size()) + " bytes is larger than a channel carries";
    return -1;
  }
  const Subscribers subscribers(channel);
  if (subscribers.empty()) return 0;

  Fd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sender.get() < 0) {
    if (error) *error = errnoText("socket");
    return -1;
  }
  const timeval timeout{static_cast<time_t>(kSendTimeout.count() / 1000),
                        static_cast<suseconds_t>(kSendTimeout.count() % 1000 * 1000)};
  ::setsockopt(sender.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  int delivered = 0;
  for (const auto& name : subscribers.names()) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!subscribers.address(name, address, length)) continue;
    ssize_t sent;
    do {
      sent = ::sendto(sender.get(), data->data(), data->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                      length);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
      ++delivered;
    } else if (errno == ECONNREFUSED) {
      subscribers.remove(name);  // its subscriber is gone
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
  // Posters that listed the folder before must look again.
  if (!Generation::advance()) {
    ::unlinkat(folderFd.get(), name.c_str(), 0);
    if (error) *error = errnoText("cannot advance the generation of " + std::string(kChannelsFolder));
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
    Generation::advance();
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
