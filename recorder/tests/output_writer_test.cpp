// The output writer: batches end on the producer's run loop, and the order of
// the calls is the order of the text, waiting or not.

#include "output_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace znt::recorder {
namespace {

std::string contents(std::FILE* file) {
  std::string all;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) all.append(buffer, n);
  return all;
}

// Runs the loop until what was posted to it before now has run.
void runPosted(RunLoop& loop) {
  loop.post([&loop] { loop.stop(); });
  loop.run();
}

TEST(OutputWriterTest, ABatchIsHandedOverWhenTheProducersLoopHasRunAndTheOrderIsKept) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    RunLoop producer;
    OutputWriter output(file, producer);
    output.write("a\n", false);
    output.write("b\n", false);
    // Still the producer's batch: nothing has reached the queue, let alone the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(contents(file), "");

    runPosted(producer);  // the batch ends: handed to the queue, which writes it on its own
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (contents(file) != "a\nb\n" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(contents(file), "a\nb\n");

    // A waiting write takes the open batch along, in front of its own text.
    output.write("c\n", false);
    output.write("d\n", true);
    EXPECT_EQ(contents(file), "a\nb\nc\nd\n");
    runPosted(producer);  // the batch's posted end finds nothing left
    output.write("e\n", false);
  }  // the writer's end writes what is left
  EXPECT_EQ(contents(file), "a\nb\nc\nd\ne\n");
  std::fclose(file);
}

}  // namespace
}  // namespace znt::recorder
