// The logging FIFO reader: what it finds at its path, chunks, writers that
// come and go, and closing while a chunk waits for the main queue.
#include "log_fifo_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "znt/foundation/device_root.h"
#include "znt/testing/run_loop_fixture.h"
#include "znt/testing/files.h"

namespace znt::debugwindow {
namespace {

using namespace std::chrono_literals;

class LogFifoReaderTest : public testing::MainRunLoopTest {
 protected:
  void SetUp() override {
    MainRunLoopTest::SetUp();
  }

  // Opens a reader that records its chunks.
  std::unique_ptr<LogFifoReader> openReader() {
    std::string error;
    auto reader = LogFifoReader::open(kLogFifoPath, [this](LogFifoReader&, std::string chunk) {
      std::lock_guard lock(mutex_);
      chunks_.push_back(std::move(chunk));
    }, &error);
    EXPECT_TRUE(reader) << error;
    return reader;
  }

  // Writes text with a writer of its own, which then leaves.
  void write(std::string_view text) {
    const int fd = ::open(hostPath(kLogFifoPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  bool waitForChunks(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (chunks_.size() >= n) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::vector<std::string> chunks() {
    std::lock_guard lock(mutex_);
    return chunks_;
  }

  bool isFifo() {
    struct stat st{};
    return ::lstat(hostPath(kLogFifoPath).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }

  std::mutex mutex_;
  std::vector<std::string> chunks_;
};

TEST_F(LogFifoReaderTest, WhateverIsAtThePathBecomesAFifo) {
  const std::string outside = root_ + "/outside.txt";
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"a regular file", [&] { writeDeviceFile(kLogFifoPath, "old log"); }},
      {"a folder", [&] { std::filesystem::create_directories(hostPath(kLogFifoPath) + "/inner"); }},
      {"a symbolic link to a file",
       [&] {
         testing::writeFile(outside, "keep me");
         std::filesystem::create_directories(hostPath("/var/tmp"));
         std::filesystem::create_symlink(outside, hostPath(kLogFifoPath));
       }},
      {"a FIFO already", [&] { ASSERT_EQ(::mkfifo(hostPath(kLogFifoPath).c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(hostPath("/var/tmp"));
    std::filesystem::create_directories(hostPath("/var/tmp"));
    c.prepare();
    chunks_.clear();
    auto reader = openReader();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(isFifo());
    write("hello\n");
    ASSERT_TRUE(waitForChunks(1));
    EXPECT_EQ(chunks(), std::vector<std::string>{"hello\n"});
  }
  EXPECT_EQ(testing::readFile(outside), "keep me") << "the link's target is never touched";
}

TEST_F(LogFifoReaderTest, ANewFifoHasMode0644) {
  auto reader = openReader();
  ASSERT_TRUE(reader);
  struct stat st{};
  ASSERT_EQ(::stat(hostPath(kLogFifoPath).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(LogFifoReaderTest, LaterWritersAreServedAndTheEndOfAWriterCostsNothing) {
  auto reader = openReader();
  ASSERT_TRUE(reader);
  write("first");
  ASSERT_TRUE(waitForChunks(1));

  // With every writer gone, a reader that spun on end of file would burn a
  // core; allow a loaded machine plenty.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(500ms);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
  const long used = micros(after.ru_utime) - micros(before.ru_utime) + micros(after.ru_stime) - micros(before.ru_stime);
  EXPECT_LT(used, 200000) << "microseconds of CPU while idle";

  write("second");
  ASSERT_TRUE(waitForChunks(2));
  EXPECT_EQ(chunks(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(LogFifoReaderTest, ClosingWhileAChunkWaitsForTheMainQueueDoesNotHang) {
  std::atomic<int> ranOnMain{0};
  std::atomic<int> refused{0};
  std::string error;
  auto reader = LogFifoReader::open(kLogFifoPath, [&](LogFifoReader& self, std::string) {
    if (self.performOnMainAndWait([&] { ++ranOnMain; })) return;
    ++refused;
  }, &error);
  ASSERT_TRUE(reader) << error;
  write("x");
  std::this_thread::sleep_for(100ms);  // the handler now waits: the main loop is not running
  reader.reset();
  EXPECT_EQ(refused.load(), 1);
  RunLoop::main().runFor(50ms);  // the queued main job finds the reader closed
  EXPECT_EQ(ranOnMain.load(), 0);
}

TEST_F(LogFifoReaderTest, ChunksReachTheMainQueueInOrder) {
  std::vector<std::string> onMain;
  std::string error;
  auto reader = LogFifoReader::open(kLogFifoPath, [&](LogFifoReader& self, std::string chunk) {
    self.performOnMainAndWait([&, chunk] { onMain.push_back(chunk); });
  }, &error);
  ASSERT_TRUE(reader) << error;
  for (int i = 0; i < 5; ++i) {
    write(std::to_string(i));
    const std::size_t want = static_cast<std::size_t>(i) + 1;
    runMainUntil([&] { return onMain.size() >= want; });
  }
  EXPECT_EQ(onMain, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

}  // namespace
}  // namespace znt::debugwindow
