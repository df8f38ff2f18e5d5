// How fast the recorder's event handler turns digitizer events into script
// lines in a file.
//
// Subject: a batch of one-finger digitizer events (a finger put down, then
// moving) handed to the handler, whose lines go through the output writer's
// serial queue into a temporary file; an iteration ends when the file has all
// of them (a waiting write). Baseline: the very bytes the handler wrote,
// written line by line with buffered fwrite into a temporary file and flushed
// once. The ratio is the handler's time over the baseline's for the same
// lines; events per second are printed for both.

#include <unistd.h>

#include <cstdio>

#include "event_script.h"
#include "support/ratio_reporter.h"

namespace {

using namespace znt::recorder;
using znt::iokit::HIDEvent;

constexpr int kEvents = 20000;
constexpr std::uint64_t kTicksPerMs = 24'000;

std::shared_ptr<HIDEvent> fingerEvent(std::uint64_t ticks, int i) {
  auto hand = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, ticks);
  hand->setInteger(kIOHIDEventFieldIsBuiltIn, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerIsDisplayIntegrated, 1);
  hand->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeHand);
  auto finger = std::make_shared<HIDEvent>(kIOHIDEventTypeDigitizer, ticks);
  finger->setInteger(kIOHIDEventFieldDigitizerType, kIOHIDDigitizerTransducerTypeFinger);
  finger->setInteger(kIOHIDEventFieldDigitizerIndex, 1);
  finger->setInteger(kIOHIDEventFieldDigitizerTouch, 1);
  finger->setInteger(kIOHIDEventFieldDigitizerRange, 1);
  finger->setFloat(kIOHIDEventFieldDigitizerX, 0.1 + (i % 800) / 1000.0);
  finger->setFloat(kIOHIDEventFieldDigitizerY, 0.9 - (i % 700) / 1000.0);
  finger->setFloat(kIOHIDEventFieldDigitizerPressure, 100 + i % 400);
  finger->setFloat(kIOHIDEventFieldDigitizerTwist, i % 180);
  finger->setInteger(kIOHIDEventFieldDigitizerEventMask, 4);
  hand->appendChild(finger);
  return hand;
}

// One event every 8 ms; batches follow each other in time.
std::vector<std::shared_ptr<HIDEvent>> batch(std::uint64_t start) {
  std::vector<std::shared_ptr<HIDEvent>> events;
  for (int i = 0; i < kEvents; ++i) events.push_back(fingerEvent(start + static_cast<std::uint64_t>(i) * 8 * kTicksPerMs, i));
  return events;
}

void emptyFile(std::FILE* file) {
  std::fflush(file);
  if (::ftruncate(::fileno(file), 0) != 0) std::perror("ftruncate");
  std::rewind(file);
}

// The lines one batch gives, for the baseline.
const std::vector<std::string>& batchLines() {
  static const std::vector<std::string> lines = [] {
    std::FILE* file = std::tmpfile();
    {
      OutputWriter output(file);
      EventScript script(ScriptFormat::Normal, znt::CGRect{{0, 0}, {750, 1334}}, output, {});
      script.start(secondsFromTicks(1'000'000'000));
      for (const auto& event : batch(1'000'000'000)) script.handleEvent(event.get());
    }
    std::rewind(file);
    std::vector<std::string> all;
    char line[512];
    while (std::fgets(line, sizeof line, file)) all.emplace_back(line);
    std::fclose(file);
    return all;
  }();
  return lines;
}

void BM_HandlerToFile(benchmark::State& state) {
  std::FILE* file = std::tmpfile();
  OutputWriter output(file);
  EventScript script(ScriptFormat::Normal, znt::CGRect{{0, 0}, {750, 1334}}, output, {});
  script.start(secondsFromTicks(1'000'000'000));
  std::uint64_t start = 1'000'000'000;
  std::size_t bytes = 0;
  std::vector<std::shared_ptr<HIDEvent>> events;
  for (auto _ : state) {
    state.PauseTiming();
    events = batch(start);  // the last batch is freed here, untimed
    start += static_cast<std::uint64_t>(kEvents) * 8 * kTicksPerMs;
    state.ResumeTiming();
    for (const auto& event : events) script.handleEvent(event.get());
    output.write({}, true);  // every line is in the file
    state.PauseTiming();
    bytes += static_cast<std::size_t>(std::ftell(file));
    emptyFile(file);  // the queue is idle: nothing else touches the file now
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["lines"] = static_cast<double>(batchLines().size());
  std::fclose(file);
}

void BM_FwriteSameLines(benchmark::State& state) {
  const auto& lines = batchLines();
  std::FILE* file = std::tmpfile();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& line : lines) std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
    state.PauseTiming();
    bytes += static_cast<std::size_t>(std::ftell(file));
    emptyFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  std::fclose(file);
}

BENCHMARK(BM_HandlerToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteSameLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("%d one-finger digitizer events per iteration (items/s = events/s)\n", kEvents);
  znt::bench::RatioReporter reporter(
      std::vector<std::pair<std::string, std::string>>{{"BM_HandlerToFile/real_time", "BM_FwriteSameLines/real_time"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
