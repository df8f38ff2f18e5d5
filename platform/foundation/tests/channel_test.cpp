// Channels and notifications across sockets of a temporary device root.

#include "znt/foundation/channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "znt/foundation/device_root.h"
#include "znt/foundation/notifications.h"
#include "znt/testing/run_loop_fixture.h"

namespace znt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Channels : public testing::RunLoopTest {
 protected:

  std::size_t socketsOf(std::string_view channel) const {
    std::error_code error;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(hostPath(channelDirectory(channel)), error); !error && it != fs::end(it);
         it.increment(error)) {
      ++n;
    }
    return n;
  }
};

TEST_F(Channels, EverySubscriberGetsEveryMessageInOrder) {
  std::vector<Value> first, second;
  auto a = ChannelSubscription::open(loop(), "hid", [&](const Value& m) { first.push_back(m); });
  auto b = ChannelSubscription::open(loop(), "hid", [&](const Value& m) { second.push_back(m); });
  ASSERT_TRUE(a && b);
  EXPECT_EQ(socketsOf("hid"), 2u);
  // More messages than the kernel queues for one socket: posters wait for the reader.
  std::thread poster([] {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(postToChannel("hid", Dictionary{{"n", i}}), 2);
  });
  EXPECT_TRUE(runUntil([&] { return first.size() == 100 && second.size() == 100; }));
  poster.join();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(first[static_cast<std::size_t>(i)], Value(Dictionary{{"n", i}}));
    EXPECT_EQ(second[static_cast<std::size_t>(i)], first[static_cast<std::size_t>(i)]);
  }
  b.reset();
  EXPECT_EQ(socketsOf("hid"), 1u) << "a closed subscription removes its socket";
  EXPECT_TRUE(channelHasSubscribers("hid"));
  a.reset();
  EXPECT_FALSE(channelHasSubscribers("hid")) << "the folder stays, empty";
  EXPECT_FALSE(channelHasSubscribers("never-subscribed"));
}

TEST_F(Channels, PostingWithoutSubscribersIsNotAnError) {
  EXPECT_EQ(postToChannel("nobody", Dictionary{{"a", 1}}), 0);
  std::string error;
  EXPECT_EQ(postToChannel("nobody", Value(std::string(kMaxMessageSize, 'x')), &error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(postToChannel("nobody", Value(Null{}), &error), -1) << "a property list holds no null";
}

// The largest message a channel carries arrives whole, and so does a message
// of many thousands of objects.
TEST_F(Channels, MessagesUpToTheLimitArriveWhole) {
  std::vector<Value> received;
  auto subscription = ChannelSubscription::open(loop(), "big", [&](const Value& m) { received.push_back(m); });
  ASSERT_TRUE(subscription);
  const Value blob = Dictionary{{"blob", Bytes(kMaxMessageSize - 64, 0x5A)}};
  Array many;
  for (int i = 0; i < 12000; ++i) many.emplace_back(i % 3 ? Value(i) : Value("entry " + std::to_string(i)));
  const Value objects = Dictionary{{"many", std::move(many)}};
  std::string error;
  EXPECT_EQ(postToChannel("big", blob, &error), 1) << error;
  EXPECT_EQ(postToChannel("big", objects, &error), 1) << error;
  EXPECT_TRUE(runUntil([&] { return received.size() == 2; }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], blob);
  EXPECT_EQ(received[1], objects);
}

TEST_F(Channels, ASocketWhoseSubscriberDiedIsRemoved) {
  // Left behind as a crash would leave it: a socket file nobody listens on.
  ASSERT_TRUE(ChannelSubscription::open(loop(), "hid", [](const Value&) {}));  // makes the folder
  const std::string stale = hostPath(channelDirectory("hid")) + "/999999.0";
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(stale.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, stale.c_str(), stale.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens

  int got = 0;
  auto live = ChannelSubscription::open(loop(), "hid", [&](const Value&) { ++got; });
  EXPECT_EQ(postToChannel("hid", Dictionary{{"a", 1}}), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(runUntil([&] { return got == 1; }));
}

// Posters do not list a channel's folder on every post: what they found holds
// until a subscription anywhere on the device comes or goes. A subscriber of
// another process is seen by the very next check, also on a device made anew
// at the same path (within the second in which posters look the device up
// again).
TEST_F(Channels, PostersSeeSubscribersOfOtherProcessesAtOnce) {
  // A child that subscribes, says so on `ready`, and leaves when `leave` closes.
  const auto subscribeInChild = [](int& ready, int& leave) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return pid_t{-1};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      RunLoop loop;
      auto subscription = ChannelSubscription::open(loop, "hid", [](const Value&) {});
      const char mark = subscription ? '1' : '0';
      if (::write(up[1], &mark, 1) != 1) ::_exit(2);
      char byte;
      while (::read(down[0], &byte, 1) > 0) {
      }
      subscription.reset();
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    ready = up[0];
    leave = down[1];
    return pid;
  };
  const auto awaitSubscribed = [](int ready) {
    char mark = 0;
    return ::read(ready, &mark, 1) == 1 && mark == '1';
  };
  const auto endChild = [](pid_t pid, int ready, int leave) {
    ::close(leave);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  EXPECT_FALSE(channelHasSubscribers("hid"));
  EXPECT_FALSE(channelHasSubscribers("hid")) << "the same answer, not listed again";
  int ready = -1, leave = -1;
  pid_t child = subscribeInChild(ready, leave);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(awaitSubscribed(ready));
  EXPECT_TRUE(channelHasSubscribers("hid"));
  EXPECT_TRUE(endChild(child, ready, leave));
  EXPECT_FALSE(channelHasSubscribers("hid")) << "its subscription went with it";

  // The device made anew where it was: a new counter file.
  fs::remove_all(hostPath("/var/run"));
  EXPECT_FALSE(channelHasSubscribers("hid"));
  child = subscribeInChild(ready, leave);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(awaitSubscribed(ready));
  EXPECT_TRUE(runUntil([] { return channelHasSubscribers("hid"); }));
  EXPECT_TRUE(endChild(child, ready, leave));
}

TEST_F(Channels, LongNamesUnderADeepRootStillWork) {
  // A socket path longer than sun_path holds.
  const std::string deep = root_ + "/" + std::string(60, 'd');
  fs::create_directories(deep);
  ::setenv("ZNT_DEVICE_ROOT", deep.c_str(), 1);
  const std::string name = "ch.zenta.notification.debugwindowservice.defaults-changed/../../x";
  ASSERT_GT(devicePath(channelDirectory(name)).size(), 108u);
  EXPECT_EQ(channelDirectory(name).find('/', std::string("/var/run/channels/").size()), std::string::npos)
      << "a name cannot leave the channels folder";
  std::vector<std::string> seen;
  auto observer = NotificationObserver::open(loop(), name, [&](const std::string& n) { seen.push_back(n); });
  auto other = NotificationObserver::open(loop(), "other", [&](const std::string& n) { seen.push_back(n); });
  ASSERT_TRUE(observer && other);
  EXPECT_TRUE(postNotification(name));
  EXPECT_TRUE(postNotification(name));
  EXPECT_TRUE(runUntil([&] { return seen.size() == 2; }));
  loop().runFor(20ms);
  EXPECT_EQ(seen, (std::vector<std::string>{name, name})) << "each post arrives, and only to its name";
}

TEST_F(Channels, MalformedDatagramsAreDroppedAndDestroyingInACallbackStopsDelivery) {
  int got = 0;
  std::unique_ptr<ChannelSubscription> subscription;
  subscription = ChannelSubscription::open(loop(), "hid", [&](const Value&) {
    ++got;
    subscription.reset();
  });
  ASSERT_TRUE(subscription);
  const std::string path = hostPath(subscription->socketPath());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::sendto(fd, "junk", 4, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 4);
  ::close(fd);
  EXPECT_EQ(postToChannel("hid", Dictionary{{"a", 1}}), 1);
  EXPECT_EQ(postToChannel("hid", Dictionary{{"a", 2}}), 1);
  EXPECT_TRUE(runUntil([&] { return got >= 1; }));
  loop().runFor(20ms);
  EXPECT_EQ(got, 1);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace znt
