// CourierXpcMessagingCenter: named message centers between processes.
//
// A server center owns a service name and answers messages sent to it; client
// centers of the same name, in any process of the device, send to it:
//
//   server:  auto center = CourierXpcMessagingCenter::centerNamed("svc", DispatchQueue::main());
//            center->registerForMessageName("Ping", target);
//            center->runServerProtectedByEntitlement("com.example.allowed");
//   client:  auto center = CourierXpcMessagingCenter::centerNamed("svc");
//            center->sendMessageName("Ping", userInfo);                    // one way
//            center->sendMessageAndReceiveReplyName("Ping", userInfo);     // waits for the reply
//
// Transport: one Unix stream socket per service name, at socketPath(name) of
// the device. Each frame is a 4-byte big-endian length and a binary property
// list; a frame longer than kMaxFrameSize, or one that is not a dictionary of
// the expected shape, closes that connection and no other.
//
// Entitlements: when a client connects, the server reads the entitlements of
// the executable the kernel names as the peer (entitlements.h) and answers
// with its verdict before anything else. A refused client's connection is
// closed unread, so nothing it sends is ever dispatched, and its sends fail.
//
// Threads: the server accepts and reads on a thread of its own and runs the
// targets on the callback queue, one message at a time, in the order each
// client sent them. Client sends run on the calling thread, one at a time per
// center; a two-way send blocks until the reply arrives or replyTimeout()
// passes. A client connects on its first send and again after the connection
// was lost, so a server that starts later is found.

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/dispatch_queue.h"
#include "znt/foundation/value.h"

namespace znt {

inline constexpr std::size_t kMaxFrameSize = 1024 * 1024;

class CourierXpcMessagingCenter {
 public:
  // A registered target and selector, bound into one callable: called with the
  // message name and the sender's user-info dictionary; what it returns is
  // the reply of a two-way message (absent when it has nothing to say).
  using Target = std::function<Value(const std::string& messageName, const Dictionary& userInfo)>;

  // A server-side center for the name whose targets run on callbackQueue. It
  // serves nothing until runServerProtectedByEntitlement().
  [[nodiscard]] static std::shared_ptr<CourierXpcMessagingCenter> centerNamed(std::string_view name,
                                                                              DispatchQueue& callbackQueue);
  // A client-side center that reaches the server of the name.
  [[nodiscard]] static std::shared_ptr<CourierXpcMessagingCenter> centerNamed(std::string_view name);

  // Stops serving (its socket file is removed) or closes the client's
  // connection. Targets already queued on the callback queue still run.
  ~CourierXpcMessagingCenter();
  CourierXpcMessagingCenter(const CourierXpcMessagingCenter&) = delete;
  CourierXpcMessagingCenter& operator=(const CourierXpcMessagingCenter&) = delete;

  // Server: the target for a message name (replacing an earlier one).
  // Messages of a name without a target are dropped; a two-way one gets an
  // empty reply.
  void registerForMessageName(std::string_view messageName, Target target);

  // Server: starts listening and accepts only clients whose executable holds
  // the entitlement set to true. False (with a reason in error) when the
  // socket cannot be made, or another live server has the name.
  bool runServerProtectedByEntitlement(std::string_view entitlement, std::string* error = nullptr);

  // Client: sends a one-way message; true when the server accepted this
  // client and the message was handed to its connection.
  bool sendMessageName(std::string_view messageName, const Dictionary& userInfo, std::string* error = nullptr);

  // Client: sends a two-way message and waits for its reply. nullopt (with a
  // reason in error) when it cannot be sent, the client is refused, or no
  // reply came in time; an absent Value when the server had no reply.
  [[nodiscard]] std::optional<Value> sendMessageAndReceiveReplyName(std::string_view messageName,
                                                                    const Dictionary& userInfo,
                                                                    std::string* error = nullptr);

  // Client: how long a send waits for the server's verdict or a reply.
  void setReplyTimeout(std::chrono::milliseconds timeout);
  [[nodiscard]] std::chrono::milliseconds replyTimeout() const;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool isServer() const { return callbackQueue_ != nullptr; }

  // The device path of the socket that serves a name.
  [[nodiscard]] static std::string socketPath(std::string_view name);

 private:
  struct ServerState;
  struct ClientState;

  CourierXpcMessagingCenter(std::string name, DispatchQueue* callbackQueue);

  std::string name_;
  DispatchQueue* callbackQueue_ = nullptr;
  std::shared_ptr<ServerState> server_;
  std::unique_ptr<ClientState> client_;
};

}  // namespace znt
