// Channels: daemonless fan-out of small messages between processes.
//
// A channel is a name. Each subscriber binds one Unix datagram socket in the
// channel's folder under the device root's /var/run:
//
//   /var/run/channels/<name>/<pid>.<n>
//
// and posting sends the message, a binary property list of a value tree, to
// every socket found there. There is no daemon and no registration: a posting
// with no subscriber is not an error, and a socket whose subscriber died is
// removed by the next poster that finds it dead.
//
// Every subscription that binds or removes its socket, and every poster that
// removes a dead one, adds one to the device's channel generation, a counter
// in /var/run/channels/.generation that each process maps. A poster's test
// for subscribers (channelHasSubscribers) lists a folder only when the
// generation moved since it last did, so a poster that nobody listens to
// makes no system call at all.
//
// Guarantees: a message posted after a subscription was opened (in any
// process) reaches it; messages from one poster reach each subscriber in the
// order they were posted, whole or not at all. A subscriber that does not read
// makes posters wait (the kernel queues few datagrams per socket), at most
// kSendTimeout for each message, after which that subscriber misses it.
//
// A message (its binary property list) may be up to kMaxMessageSize bytes,
// 200 KiB: about what one datagram of a Unix socket carries with the kernel's
// default send buffer (net.core.wmem_default is 212992 bytes on Linux, which
// lets a datagram carry 212960), less room for kernels that charge more per
// datagram. Larger messages are refused. The property-list writer is linear,
// so a message of tens of thousands of objects costs milliseconds.
//
// Channel names are free text; characters other than letters, digits, ".",
// "_" and "-" (and a leading ".") are percent-encoded in the folder name, so a
// name can never reach outside the channels folder.

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "znt/foundation/run_loop.h"
#include "znt/foundation/value.h"

namespace znt {

inline constexpr std::size_t kMaxMessageSize = 200 * 1024;
inline constexpr std::chrono::milliseconds kSendTimeout{2000};

// The device path of a channel's folder.
[[nodiscard]] std::string channelDirectory(std::string_view channel);

// True when the channel's folder holds a subscriber's socket (live or not
// yet found dead): a test for posters whose messages cost more to build than
// the test itself, which costs no system call while the subscriptions of the
// device stay as they were.
[[nodiscard]] bool channelHasSubscribers(std::string_view channel);

// True when a subscriber's socket is live now: it accepts a connection (which
// sends nothing). A socket file left by a process that died does not count.
// For those that must know someone listens before they post, since the
// channel keeps nothing.
[[nodiscard]] bool channelHasLiveSubscriber(std::string_view channel);

// Sends a message to every subscriber of a channel. Returns how many
// subscribers received it, or -1 (with a reason in error) when the message
// cannot be encoded or is too large.
int postToChannel(std::string_view channel, const Value& message, std::string* error = nullptr);

// One subscriber of a channel: while it lives, every message posted to the
// channel is handed to the callback on the given run loop, in order.
class ChannelSubscription {
 public:
  using Callback = std::function<void(const Value& message)>;

  // Binds the subscriber's socket; nullptr (with a reason in error) when the
  // folder or the socket cannot be made.
  [[nodiscard]] static std::unique_ptr<ChannelSubscription> open(RunLoop& loop, std::string_view channel,
                                                                 Callback callback, std::string* error = nullptr);
  // Closes the socket and removes its file; nothing more is delivered, even
  // from a callback that is running now.
  ~ChannelSubscription();
  ChannelSubscription(const ChannelSubscription&) = delete;
  ChannelSubscription& operator=(const ChannelSubscription&) = delete;

  // The device path of this subscriber's socket.
  [[nodiscard]] const std::string& socketPath() const { return socketPath_; }

 private:
  ChannelSubscription() = default;
  void drain();

  int fd_ = -1;
  std::string socketPath_;
  std::string hostSocketPath_;  // kept: the device root may change later
  std::shared_ptr<Callback> callback_;
  std::shared_ptr<bool> alive_;
  RunLoop* loop_ = nullptr;
  std::vector<char> buffer_;
  std::unique_ptr<ReadableSource> source_;
};

}  // namespace znt
