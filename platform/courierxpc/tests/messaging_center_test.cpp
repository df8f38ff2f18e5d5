// Message centers between real sockets: delivery, replies, refusals,
// malformed frames, time-outs and restarts.
#include "znt/courierxpc/messaging_center.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "znt/courierxpc/entitlements.h"
#include "znt/foundation/device_root.h"
#include "znt/foundation/property_list.h"
#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt {
namespace {

using namespace std::chrono_literals;
using testing::buildPath;
using testing::runShellCommand;
using testing::shellQuoted;
using testing::writeFile;

constexpr char kService[] = "ch.zenta.test.Courier";
constexpr char kAllowed[] = "ch.zenta.zentara.debug.allowed";

// What the server's targets saw, safe to read from the test thread.
class Received {
 public:
  void add(const std::string& name, const Dictionary& info) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(name, info);
    changed_.notify_all();
  }
  // Waits (generously, for a loaded machine) until n messages arrived.
  bool waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return messages_.size() >= n; });
  }
  std::vector<std::pair<std::string, Dictionary>> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Dictionary>> messages_;
};

class MessagingCenterTest : public testing::DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    callbacks_ = std::make_unique<DispatchQueue>("ch.zenta.queue.test.callbacks");
  }
  void TearDown() override {
    server_.reset();
    callbacks_.reset();
    DeviceRootTest::TearDown();
  }

  // A server that records every "Note" and answers "Ask" with {"echo": text}.
  void startServer() {
    server_ = CourierXpcMessagingCenter::centerNamed(kService, *callbacks_);
    server_->registerForMessageName("Note", [this](const std::string& name, const Dictionary& info) {
      received_.add(name, info);
      return Value();
    });
    server_->registerForMessageName("Ask", [this](const std::string& name, const Dictionary& info) {
      received_.add(name, info);
      const Value* text = info.find(Value("text"));
      return Value(Dictionary{{"echo", text ? *text : Value("")}});
    });
    std::string error;
    ASSERT_TRUE(server_->runServerProtectedByEntitlement(kAllowed, &error)) << error;
  }

  // A raw connection to the service's socket.
  int connectRaw() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = devicePath(CourierXpcMessagingCenter::socketPath(kService));
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // The shell command that runs a copy of the test client, signed with the
  // given entitlements (or unsigned when empty).
  std::string clientProgram(const std::string& entitlementsBody) {
    const std::string copy = root_ + "/client-" + std::to_string(clients_++);
    std::filesystem::copy_file(buildPath("tests/courier_send"), copy);
    if (!entitlementsBody.empty()) {
      const std::string list = root_ + "/entitlements.plist";
      writeFile(list, "<?xml version=\"1.0\"?><plist version=\"1.0\">" + entitlementsBody + "</plist>");
      std::string error;
      EXPECT_TRUE(signExecutable(copy, list, &error)) << error;
    }
    return shellQuoted(copy);
  }

  std::unique_ptr<DispatchQueue> callbacks_;
  std::shared_ptr<CourierXpcMessagingCenter> server_;
  Received received_;
  int clients_ = 0;
};

// Reads until the peer closes; true when it did within the time.
bool closedByPeer(int fd) {
  char buffer[256];
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

TEST_F(MessagingCenterTest, OneWayMessagesArriveInOrderOnTheCallbackQueue) {
  startServer();
  std::atomic<bool> onQueue{true};
  server_->registerForMessageName("Note", [&](const std::string& name, const Dictionary& info) {
    if (!callbacks_->isCurrent()) onQueue = false;
    received_.add(name, info);
    return Value();
  });
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  for (int i = 0; i < 20; ++i) {
    std::string error;
    ASSERT_TRUE(client->sendMessageName("Note", Dictionary{{"n", i}}, &error)) << error;
  }
  ASSERT_TRUE(received_.waitFor(20));
  const auto messages = received_.messages();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(messages[i].first, "Note");
    EXPECT_EQ(messages[i].second, (Dictionary{{"n", i}}));
  }
  EXPECT_TRUE(onQueue);
}

TEST_F(MessagingCenterTest, TwoWayMessagesGetTheirTargetsReply) {
  startServer();
  server_->registerForMessageName("Nothing", [](const std::string&, const Dictionary&) { return Value(); });
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  struct Case {
    const char* name;
    const char* message;
    Dictionary info;
    Value reply;
  };
  const Case cases[] = {
      {"a dictionary", "Ask", Dictionary{{"text", "hi"}}, Value(Dictionary{{"echo", "hi"}})},
      {"a target with nothing to say", "Nothing", Dictionary{}, Value()},
      {"a name without a target", "Unknown", Dictionary{{"text", "hi"}}, Value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto reply = client->sendMessageAndReceiveReplyName(c.message, c.info, &error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(*reply, c.reply);
  }
}

TEST_F(MessagingCenterTest, AMalformedFrameClosesOnlyItsConnection) {
  startServer();
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  ASSERT_TRUE(client->sendMessageAndReceiveReplyName("Ask", Dictionary{{"text", "before"}}));

  auto framed = [](const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           body;
  };
  auto plist = [](const Value& v) { return *propertyListFromValue(v, PropertyListFormat::Binary); };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a length beyond the limit", std::string("\x7f\xff\xff\xff", 4) + "xxxx"},
      {"a body that is no property list", framed("garbage!")},
      {"a property list that is no dictionary", framed(plist(Value(Array{1, 2})))},
      {"a dictionary without a message name", framed(plist(Value(Dictionary{{"userInfo", Dictionary{}}})))},
      {"a user-info that is no dictionary", framed(plist(Value(Dictionary{{"name", "Note"}, {"userInfo", 3}})))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connectRaw();
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    std::string error;
    const auto reply = client->sendMessageAndReceiveReplyName("Ask", Dictionary{{"text", c.name}}, &error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(*reply, Value(Dictionary{{"echo", c.name}}));
  }
  for (const auto& [name, info] : received_.messages()) EXPECT_EQ(name, "Ask") << "nothing malformed ran";
}

// Random damage to a valid frame (its length, its property list, both), each
// sent on a connection of its own, and a half-sent frame left hanging: the
// server keeps answering everyone else.
TEST_F(MessagingCenterTest, DamagedAndHalfSentFramesNeverStopTheServer) {
  startServer();
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  const std::string body = *propertyListFromValue(
      Value(Dictionary{{"name", "Note"}, {"userInfo", Dictionary{{"text", "t"}, {"n", 7}}}}), PropertyListFormat::Binary);
  const auto n = static_cast<std::uint32_t>(body.size());
  const std::string frame = std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                        static_cast<char>(n >> 8), static_cast<char>(n)} + body;

  // Left open with three quarters of a frame sent.
  const int hanging = connectRaw();
  ASSERT_EQ(::send(hanging, frame.data(), frame.size() * 3 / 4, MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size() * 3 / 4));

  std::mt19937 random(7);
  const auto below = [&](std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random); };
  for (int i = 0; i < 300; ++i) {
    std::string damaged = frame;
    for (std::size_t steps = 1 + below(3); steps > 0; --steps) {
      const std::size_t at = below(damaged.size());
      switch (below(3)) {
        case 0: damaged[at] = static_cast<char>(below(256)); break;
        case 1: damaged.resize(at); break;
        default: damaged.insert(at, std::string(1 + below(4), static_cast<char>(0xff))); break;
      }
      if (damaged.empty()) damaged = "\xff";
    }
    const int fd = connectRaw();
    (void)::send(fd, damaged.data(), damaged.size(), MSG_NOSIGNAL);
    ::close(fd);
    if (i % 50 == 49) {
      std::string error;
      const auto reply = client->sendMessageAndReceiveReplyName("Ask", Dictionary{{"text", "still there"}}, &error);
      ASSERT_TRUE(reply) << "after " << i + 1 << " damaged frames: " << error;
      EXPECT_EQ(*reply, Value(Dictionary{{"echo", "still there"}}));
    }
  }
  ::close(hanging);
  for (const auto& [name, info] : received_.messages()) {
    EXPECT_TRUE(name == "Ask" || name == "Note") << "only registered names run: " << name;
  }
}

TEST_F(MessagingCenterTest, OnlyEntitledProgramsAreServed) {
  startServer();
  struct Case {
    const char* name;
    std::string entitlements;
    bool accepted;
  };
  const Case cases[] = {
      {"unsigned", "", false},
      {"entitlement false", "<dict><key>ch.zenta.zentara.debug.allowed</key><false/></dict>", false},
      {"entitlement as a number", "<dict><key>ch.zenta.zentara.debug.allowed</key><integer>1</integer></dict>", false},
      {"another entitlement", "<dict><key>ch.zenta.other</key><true/></dict>", false},
      {"entitled", "<dict><key>ch.zenta.zentara.debug.allowed</key><true/></dict>", true},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = clientProgram(c.entitlements);
    for (const char* mode : {"", " --reply"}) {
      const auto result = runShellCommand(program + " " + kService + (*mode ? " Ask" : " Note") +
                                          " text=" + c.name + mode);
      if (c.accepted) {
        EXPECT_EQ(result.status, 0) << result.output;
        ++expected;
      } else {
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("refused"), std::string::npos) << result.output;
      }
    }
  }
  // The one entitled client's two messages, and nothing of the others.
  ASSERT_TRUE(received_.waitFor(expected));
  std::this_thread::sleep_for(200ms);
  const auto messages = received_.messages();
  ASSERT_EQ(messages.size(), expected);
  for (const auto& [name, info] : messages) EXPECT_EQ(info, (Dictionary{{"text", "entitled"}}));
}

TEST_F(MessagingCenterTest, ALateReplyIsNotTakenForTheNextOne) {
  startServer();
  server_->registerForMessageName("Slow", [](const std::string&, const Dictionary&) {
    std::this_thread::sleep_for(1500ms);
    return Value(Dictionary{{"slow", true}});
  });
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  client->setReplyTimeout(300ms);
  std::string error;
  EXPECT_FALSE(client->sendMessageAndReceiveReplyName("Slow", Dictionary{}, &error));
  EXPECT_NE(error.find("in time"), std::string::npos) << error;
  client->setReplyTimeout(20s);
  const auto reply = client->sendMessageAndReceiveReplyName("Ask", Dictionary{{"text", "next"}}, &error);
  ASSERT_TRUE(reply) << error;
  EXPECT_EQ(*reply, Value(Dictionary{{"echo", "next"}}));
}

TEST_F(MessagingCenterTest, WithoutAServerSendsFail) {
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  std::string error;
  EXPECT_FALSE(client->sendMessageName("Note", Dictionary{}, &error));
  EXPECT_NE(error.find("no server"), std::string::npos) << error;
  EXPECT_FALSE(client->sendMessageAndReceiveReplyName("Ask", Dictionary{}, &error));
}

TEST_F(MessagingCenterTest, ANameHasOneLiveServerAndAStaleSocketIsTakenOver) {
  startServer();
  auto second = CourierXpcMessagingCenter::centerNamed(kService, *callbacks_);
  std::string error;
  EXPECT_FALSE(second->runServerProtectedByEntitlement(kAllowed, &error));
  EXPECT_NE(error.find("another server"), std::string::npos) << error;

  // A socket file left behind by a server that died.
  auto client = CourierXpcMessagingCenter::centerNamed(kService);
  ASSERT_TRUE(client->sendMessageName("Note", Dictionary{{"n", 1}}));
  ASSERT_TRUE(received_.waitFor(1));
  server_.reset();
  EXPECT_FALSE(std::filesystem::exists(devicePath(CourierXpcMessagingCenter::socketPath(kService))));
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = devicePath(CourierXpcMessagingCenter::socketPath(kService));
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  startServer();
  // The client's old connection is gone; it connects to the new server.
  ASSERT_TRUE(client->sendMessageName("Note", Dictionary{{"n", 2}}, &error)) << error;
  ASSERT_TRUE(received_.waitFor(2));
  EXPECT_EQ(received_.messages().back().second, (Dictionary{{"n", 2}}));
}

}  // namespace
}  // namespace znt
