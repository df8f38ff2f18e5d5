#include "znt/courierxpc/messaging_center.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "frames.h"
#include "znt/courierxpc/entitlements.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"

namespace znt {

using courier::Deadline;
using courier::FrameReader;

namespace {

constexpr std::string_view kSocketFolder = "/var/run/courier";
// How long the server waits for a slow client to take a reply.
constexpr std::chrono::seconds kServerWriteTimeout{2};
constexpr std::chrono::milliseconds kDefaultReplyTimeout{10000};

// Frame keys. Client to server: "name", "userInfo", "id" and, for a two-way
// message, "wantsReply" true. Server to client: first {"accepted": bool},
// then {"id", "reply"} per two-way message ("reply" missing when the target
// had nothing to say).
constexpr char kName[] = "name";
constexpr char kUserInfo[] = "userInfo";
constexpr char kId[] = "id";
constexpr char kWantsReply[] = "wantsReply";
constexpr char kReply[] = "reply";
constexpr char kAccepted[] = "accepted";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string errnoText(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The address of the socket file `name` in a folder open as folderFd. A host
// path too long for sun_path goes through the folder's descriptor instead.
bool socketAddress(const std::string& folder, int folderFd, const std::string& name, sockaddr_un& address,
                   socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = folder + "/" + name;
  if (path.size() >= sizeof address.sun_path) path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

// ---- Server -------------------------------------------------------------------

// Everything the server's threads share. Jobs on the callback queue hold it
// (and their connection) by shared pointer, so they may outlive the center.
struct CourierXpcMessagingCenter::ServerState : std::enable_shared_from_this<ServerState> {
  struct Connection {
    explicit Connection(int fd) : fd(fd) {}
    ~Connection() { ::close(fd); }
    // Called on the callback queue; a connection that cannot take its reply
    // is shut down, which the reading thread then notices.
    void send(const Value& frame) {
      const auto data = courier::encodeFrame(frame);
      std::lock_guard lock(writeMutex);
      if (!data || !courier::writeAll(fd, *data, std::chrono::steady_clock::now() + kServerWriteTimeout)) {
        ::shutdown(fd, SHUT_RDWR);
      }
    }
    const int fd;
    std::mutex writeMutex;
    FrameReader reader;
    std::unique_ptr<ReadableSource> source;  // reading thread only
  };

  ServerState(std::string name, DispatchQueue& callbackQueue) : name(std::move(name)), callbackQueue(callbackQueue) {}

  // Reading thread: takes every pending connection.
  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: the rest wait
      }
      auto connection = std::make_shared<Connection>(fd);
      std::string why;
      const auto entitlements = peerEntitlements(fd, &why);
      const bool accepted = entitlements && hasEntitlement(*entitlements, entitlement);
      connection->send(Value(Dictionary{{kAccepted, accepted}}));
      if (!accepted) continue;  // closed unread
      connections[fd] = connection;
      connection->source = std::make_unique<ReadableSource>(
          io->runLoop(), fd, [weak = weak_from_this(), fd] {
            if (auto self = weak.lock()) self->readFrom(fd);
          });
    }
  }

  // Reading thread: takes what a client sent and queues its messages.
  void readFrom(int fd) {
    const auto found = connections.find(fd);
    if (found == connections.end()) return;
    const auto connection = found->second;
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        connection->reader.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      dispatchFrames(connection);  // what came before the end still counts
      close(fd);
      return;
    }
    if (!dispatchFrames(connection)) close(fd);
  }

  // False when the stream turned out malformed.
  bool dispatchFrames(const std::shared_ptr<Connection>& connection) {
    Dictionary frame;
    for (;;) {
      const auto result = connection->reader.next(frame);
      if (result == FrameReader::Result::NeedMore) return true;
      if (result == FrameReader::Result::Malformed) return false;
      const Value* messageName = frame.find(Value(kName));
      const Value* userInfo = frame.find(Value(kUserInfo));
      const Value* id = frame.find(Value(kId));
      const Value* wantsReply = frame.find(Value(kWantsReply));
      if (!messageName || !messageName->asString() || !userInfo || !userInfo->asDictionary() ||
          (id && !id->asNumber())) {
        return false;
      }
      const bool twoWay = wantsReply && wantsReply->asBoolean() && *wantsReply->asBoolean();
      callbackQueue.async([self = shared_from_this(), connection, name = *messageName->asString(),
                           info = std::move(*frame.find(Value(kUserInfo))->asDictionary()),
                           id = id ? id->asNumber()->toInt64() : 0, twoWay] {
        Target target;
        {
          std::lock_guard lock(self->targetsMutex);
          if (auto t = self->targets.find(name); t != self->targets.end()) target = t->second;
        }
        Value reply = target ? target(name, info) : Value();
        if (!twoWay) return;
        Dictionary answer{{kId, id}};
        if (!reply.isAbsent() && !reply.isNull()) answer.set(kReply, std::move(reply));
        connection->send(Value(std::move(answer)));
      });
    }
  }

  void close(int fd) {
    const auto found = connections.find(fd);
    if (found == connections.end()) return;
    found->second->source.reset();
    ::shutdown(fd, SHUT_RDWR);  // the descriptor closes with the last job that holds it
    connections.erase(found);
  }

  const std::string name;
  DispatchQueue& callbackQueue;
  std::string entitlement;
  std::mutex targetsMutex;
  std::map<std::string, Target, std::less<>> targets;

  // Set by run; used on the reading thread only.
  std::unique_ptr<DispatchQueue> io;
  Fd listenFd;
  std::string hostSocketPath;
  std::unique_ptr<ReadableSource> listenSource;
  std::map<int, std::shared_ptr<Connection>> connections;
};

// ---- Client -------------------------------------------------------------------

struct CourierXpcMessagingCenter::ClientState {
  // Connects and waits for the server's verdict; false (with a reason) when
  // the server is not there or refuses this program.
  bool connect(const std::string& name, std::string* error) {
    if (fd.get() >= 0) return true;
    const std::string folder = devicePath(kSocketFolder);
    Fd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return fail(error, "no server named \"" + name + "\" is running");
    Fd socketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    socklen_t length = 0;
    if (socketFd.get() < 0 || !socketAddress(folder, folderFd.get(), escapedFileName(name), address, length)) {
      return fail(error, errnoText("socket"));
    }
    int connected;
    do {
      connected = ::connect(socketFd.get(), reinterpret_cast<sockaddr*>(&address), length);
    } while (connected < 0 && errno == EINTR);
    if (connected < 0) return fail(error, "no server named \"" + name + "\" is running (" + std::strerror(errno) + ")");

    reader = FrameReader();
    Dictionary verdict;
    std::string why;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (courier::readFrame(socketFd.get(), reader, verdict, deadline, &why) != FrameReader::Result::Frame) {
      return fail(error, "the server did not answer: " + why);
    }
    const Value* accepted = verdict.find(Value(kAccepted));
    if (!accepted || !accepted->asBoolean() || !*accepted->asBoolean()) {
      return fail(error, "the server \"" + name + "\" refused this program: it lacks the entitlement");
    }
    fd.reset(socketFd.release());
    return true;
  }

  void disconnect() { fd.reset(); }

  // Sends one frame, connecting first; a connection found broken (the server
  // restarted) is made anew once.
  bool send(const std::string& name, const Value& frame, std::string* error) {
    std::string why;
    const auto data = courier::encodeFrame(frame, &why);
    if (!data) return fail(error, "cannot encode the message: " + why);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = fd.get() < 0;
      if (!connect(name, error)) return false;
      if (courier::writeAll(fd.get(), *data, std::chrono::steady_clock::now() + timeout)) return true;
      disconnect();
      if (fresh) break;
    }
    return fail(error, "the connection to \"" + name + "\" was lost");
  }

  std::mutex mutex;  // one send at a time
  Fd fd;
  FrameReader reader;
  std::int64_t nextId = 1;
  std::chrono::milliseconds timeout = kDefaultReplyTimeout;
};

// ---- The center -----------------------------------------------------------------

CourierXpcMessagingCenter::CourierXpcMessagingCenter(std::string name, DispatchQueue* callbackQueue)
    : name_(std::move(name)), callbackQueue_(callbackQueue) {
  if (callbackQueue_) {
    server_ = std::make_shared<ServerState>(name_, *callbackQueue_);
  } else {
    client_ = std::make_unique<ClientState>();
  }
}

std::shared_ptr<CourierXpcMessagingCenter> CourierXpcMessagingCenter::centerNamed(std::string_view name,
                                                                                  DispatchQueue& callbackQueue) {
  return std::shared_ptr<CourierXpcMessagingCenter>(new CourierXpcMessagingCenter(std::string(name), &callbackQueue));
}

std::shared_ptr<CourierXpcMessagingCenter> CourierXpcMessagingCenter::centerNamed(std::string_view name) {
  return std::shared_ptr<CourierXpcMessagingCenter>(new CourierXpcMessagingCenter(std::string(name), nullptr));
}

CourierXpcMessagingCenter::~CourierXpcMessagingCenter() {
  if (!server_ || !server_->io) return;
  auto& state = *server_;
  state.io->sync([&state] {
    state.listenSource.reset();
    while (!state.connections.empty()) state.close(state.connections.begin()->first);
  });
  state.io.reset();
  ::unlink(state.hostSocketPath.c_str());
  state.listenFd.reset();
}

std::string CourierXpcMessagingCenter::socketPath(std::string_view name) {
  return std::string(kSocketFolder) + "/" + escapedFileName(name);
}

void CourierXpcMessagingCenter::registerForMessageName(std::string_view messageName, Target target) {
  if (!server_) return;
  std::lock_guard lock(server_->targetsMutex);
  server_->targets[std::string(messageName)] = std::move(target);
}

bool CourierXpcMessagingCenter::runServerProtectedByEntitlement(std::string_view entitlement, std::string* error) {
  if (!server_) return fail(error, "a client center cannot serve");
  auto& state = *server_;
  if (state.io) return fail(error, "already serving");
  if (!createDeviceDirectories(kSocketFolder)) return fail(error, errnoText("cannot create " + std::string(kSocketFolder)));
  const std::string folder = devicePath(kSocketFolder);
  const std::string fileName = escapedFileName(name_);
  Fd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_un address;
  socklen_t length = 0;
  if (folderFd.get() < 0 || fd.get() < 0 || !socketAddress(folder, folderFd.get(), fileName, address, length)) {
    return fail(error, errnoText("cannot make the socket of \"" + name_ + "\""));
  }
  int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
  if (bound < 0 && errno == EADDRINUSE) {
    // A socket file is there: taken over only when nobody answers on it.
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) {
      return fail(error, "another server named \"" + name_ + "\" is running");
    }
    ::unlinkat(folderFd.get(), fileName.c_str(), 0);
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
  }
  if (bound < 0 || ::listen(fd.get(), 64) < 0) return fail(error, errnoText("cannot listen as \"" + name_ + "\""));

  state.entitlement = std::string(entitlement);
  state.hostSocketPath = folder + "/" + fileName;
  state.listenFd.reset(fd.release());
  state.io = std::make_unique<DispatchQueue>("ch.zenta.queue.courier." + name_);
  state.io->sync([&state] {
    state.listenSource = std::make_unique<ReadableSource>(state.io->runLoop(), state.listenFd.get(),
                                                          [&state] { state.acceptAll(); });
  });
  return true;
}

bool CourierXpcMessagingCenter::sendMessageName(std::string_view messageName, const Dictionary& userInfo,
                                                std::string* error) {
  if (!client_) return fail(error, "a server center cannot send");
  std::lock_guard lock(client_->mutex);
  const Dictionary frame{{kName, messageName}, {kUserInfo, userInfo}, {kId, client_->nextId++}};
  return client_->send(name_, Value(frame), error);
}

std::optional<Value> CourierXpcMessagingCenter::sendMessageAndReceiveReplyName(std::string_view messageName,
                                                                               const Dictionary& userInfo,
                                                                               std::string* error) {
  if (!client_) {
    fail(error, "a server center cannot send");
    return std::nullopt;
  }
  auto& client = *client_;
  std::lock_guard lock(client.mutex);
  const std::int64_t id = client.nextId++;
  const Dictionary frame{{kName, messageName}, {kUserInfo, userInfo}, {kId, id}, {kWantsReply, true}};
  if (!client.send(name_, Value(frame), error)) return std::nullopt;
  const Deadline deadline = std::chrono::steady_clock::now() + client.timeout;
  for (;;) {
    Dictionary answer;
    if (courier::readFrame(client.fd.get(), client.reader, answer, deadline, error) != FrameReader::Result::Frame) {
      // Time-out or a broken stream: a late reply must not be read as the
      // answer to a later message.
      client.disconnect();
      return std::nullopt;
    }
    const Value* answerId = answer.find(Value(kId));
    if (!answerId || !answerId->asNumber() || answerId->asNumber()->toInt64() != id) continue;
    const Value* reply = answer.find(Value(kReply));
    return reply ? *reply : Value();
  }
}

void CourierXpcMessagingCenter::setReplyTimeout(std::chrono::milliseconds timeout) {
  if (client_) client_->timeout = timeout;
}

std::chrono::milliseconds CourierXpcMessagingCenter::replyTimeout() const {
  return client_ ? client_->timeout : kDefaultReplyTimeout;
}

}  // namespace znt
