// A recording replayed: eventrecorder records what zntsim posts, the stock
// lua5.3 runs the saved script with the built touch and key modules and a
// stand-in `sys` on a virtual clock, and the touch injection service's log
// shows the same finger and key calls at the recorded times.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "recorder_process.h"
#include "znt/foundation/json.h"
#include "znt/foundation/mach_time.h"
#include "znt/testing/device_root_fixture.h"

namespace znt::testing {
namespace {

constexpr std::uint64_t kTicksPerMs = 24'000;
constexpr double kWidth = 750, kHeight = 1334;

// The stand-in `sys` of the replay: a virtual clock in milliseconds that
// msleep moves forward, so that the replay is instant and its timing exact;
// and a log of the clock at every touch and key call, on standard output.
constexpr char kReplayHost[] = R"(
local now = 0
sys = {
  mtime = function() return now end,
  msleep = function(ms) now = now + ms end,
}
touch = require "touch"
key = require "key"
for _, module in ipairs{{"touch", touch}, {"key", key}} do
  local name, functions = module[1], module[2]
  for _, f in ipairs{"on", "move", "off", "hand_begin", "hand_end", "down", "up"} do
    local original = functions[f]
    if original then
      functions[f] = function(...)
        io.write(name, ".", f, " ", math.floor(now), "\n")
        return original(...)
      end
    end
  end
end
dofile(arg[1])
)";

// One finger of a sendEventStream record: "finger phase x y" with x and y in
// pixels.
std::string entryText(const Value& entry) {
  std::ostringstream text;
  text << (*entry["finger"]).asNumber()->toInt64() << " " << *(*entry["phase"]).asString() << " "
       << std::lround((*entry["x"]).asNumber()->toDouble() * kWidth) << " "
       << std::lround((*entry["y"]).asNumber()->toDouble() * kHeight);
  return text.str();
}

// A call of the log: "touch: <entries>" for an event stream, "op args" else.
std::string callText(const std::string& line) {
  const auto call = valueFromJson(line);
  if (!call) return "unreadable: " + line;
  const std::string op = *(*call)["op"]->asString();
  const Array& args = *(*call)["args"]->asArray();
  if (op == "sendEventStream:") {
    std::string text = "touch:";
    for (const auto& event : *args.at(0)["events"]->asArray()) {
      for (const auto& entry : *event["touches"]->asArray()) text += " [" + entryText(entry) + "]";
    }
    return text;
  }
  std::string text = op;
  for (const auto& a : args) text += " " + a.description();
  return text;
}

// The calls of the one-finger part and of the power button, alike in both
// formats.
const std::string kOneFinger[] = {"touch: [1 began 300 334]", "touch: [1 moved 375 400]", "touch: [1 ended 375 400]"};
const std::string kPowerButton[] = {"otherPage:usageDown: 12 48", "otherPage:usageUp: 12 48"};

class RecordingReplay : public DeviceRootTest {
 protected:
  struct Replay {
    std::string script;              // as recorded
    std::string ops;                 // what the replay host printed
    std::vector<std::string> calls;  // the injection service's log, as callText
  };

  // Records one finger down, moving and up; the power button; then two
  // fingers together; and replays the script in the stock lua5.3.
  Replay recordAndReplay(const std::vector<std::string>& recorderArguments) {
    Replay result;
    EXPECT_EQ(runZntsim("device init '" + root_ + "'").status, 0);
    RecorderProcess recorder(recorderArguments);
    EXPECT_TRUE(recorder.waitUntilListening());
    const std::uint64_t t = mach_absolute_time() + 1000 * kTicksPerMs;
    const auto at = [&](int ms) { return t + static_cast<std::uint64_t>(ms) * kTicksPerMs; };
    EXPECT_EQ(zntsimWithInput("hid post",
                              touchEvent(at(0), {{1, true, 0.4, 0.25}}) + touchEvent(at(40), {{1, true, 0.5, 0.3}}) +
                                  touchEvent(at(80), {{1, false, 0.5, 0.3}}) + keyEvent(at(500), 12, 48, true) +
                                  keyEvent(at(600), 12, 48, false) +
                                  touchEvent(at(1500), {{1, true, 0.2, 0.2}, {2, true, 0.8, 0.8}}) +
                                  touchEvent(at(1520), {{1, true, 0.25, 0.25}, {2, true, 0.75, 0.75}}) +
                                  touchEvent(at(1540), {{1, false, 0.25, 0.25}, {2, false, 0.75, 0.75}}))
                  .status,
              0);
    // Everything is recorded once the last finger's lift is out.
    EXPECT_TRUE(eventually([&] {
      const std::string text = recorder.output();
      return text.find("touch.off,2") != std::string::npos || text.find("touch.off(2,") != std::string::npos;
    }));
    recorder.signal(SIGINT);
    EXPECT_EQ(recorder.wait(), 0);
    result.script = recorder.output();

    writeFile(root_ + "/replay.lua", kReplayHost);
    writeFile(root_ + "/recorded.lua", result.script);
    const auto replay = runShellCommand("ZNT_SIMULATETOUCH_LOG=" + shellQuoted(root_ + "/calls.jsonl") + " " +
                                        stockLuaCommand() + " " + shellQuoted(root_ + "/replay.lua") + " " +
                                        shellQuoted(root_ + "/recorded.lua") + " 2>" + shellQuoted(root_ + "/err"));
    EXPECT_EQ(replay.status, 0) << readFile(root_ + "/err") << "\n" << result.script;
    result.ops = replay.output;
    std::istringstream log(readFile(root_ + "/calls.jsonl"));
    for (std::string line; std::getline(log, line);) result.calls.push_back(callText(line));
    return result;
  }

  // The first calls are `expected`; after them, when the state closes, the
  // modules let go of whatever is still held: nothing is, so what they send
  // then moves no finger and presses no key.
  static void expectCalls(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    for (std::size_t i = expected.size(); i < calls.size(); ++i) {
      EXPECT_TRUE(calls[i] == "touch:" || calls[i] == "releaseEveryKeys") << calls[i];
    }
  }
};

TEST_F(RecordingReplay, TheScriptMakesTheRecordedCalls) {
  const Replay r = recordAndReplay({});
  // The calls, at the recorded times relative to the first.
  std::vector<long long> ms;
  withoutTimes(r.script, &ms);
  ASSERT_FALSE(ms.empty());
  const long long first = ms[0];
  const auto when = [&](int offset) { return std::to_string(first + offset); };
  EXPECT_EQ(r.ops,
            "touch.on " + when(0) + "\ntouch.move " + when(40) + "\ntouch.off " + when(80) + "\n" +
                "key.down " + when(500) + "\nkey.up " + when(600) + "\n" +
                "touch.hand_begin " + when(1500) + "\ntouch.on " + when(1500) + "\ntouch.on " + when(1500) +
                "\ntouch.hand_end " + when(1500) + "\n" +
                "touch.hand_begin " + when(1520) + "\ntouch.move " + when(1520) + "\ntouch.move " + when(1520) +
                "\ntouch.hand_end " + when(1520) + "\n" +
                "touch.hand_begin " + when(1540) + "\ntouch.off " + when(1540) + "\ntouch.off " + when(1540) +
                "\ntouch.hand_end " + when(1540) + "\n");
  expectCalls(r.calls, {
                           kOneFinger[0],
                           kOneFinger[1],
                           kOneFinger[2],
                           kPowerButton[0],
                           kPowerButton[1],
                           "touch: [1 began 150 267] [2 began 600 1067]",
                           "touch: [1 moved 188 334] [2 moved 563 1001]",
                           "touch: [1 ended 188 334] [2 ended 563 1001]",
                       });
}

// The legacy format: plain finger calls (no gestures), each touching one
// after its delay from the last event; the stock interpreter runs it as is.
TEST_F(RecordingReplay, TheLegacyScriptMakesTheRecordedCalls) {
  const Replay r = recordAndReplay({"-l"});
  ASSERT_TRUE(r.script.find("sys.msleep(40)\ntouch.move(1, 375, 400") != std::string::npos) << r.script;
  // Times: a delay, counted from the last event that wrote a line, comes
  // before each touching finger's line only. So a lift and a key take the
  // time of the line before them, and every finger of one event waits the
  // event's delay again: the format replays several fingers slower than
  // they were recorded.
  std::vector<std::string> ops;
  std::vector<long long> times;
  std::istringstream lines(r.ops);
  for (std::string op, time; lines >> op >> time;) {
    ops.push_back(op);
    times.push_back(std::stoll(time));
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"touch.on", "touch.move", "touch.off", "key.down", "key.up", "touch.on",
                                           "touch.on", "touch.move", "touch.move", "touch.off", "touch.off"}));
  ASSERT_EQ(times.size(), 11u);
  const std::vector<long long> gaps = {40, 0, 0, 0, 900, 900, 20, 20, 0, 0};
  for (std::size_t i = 0; i < gaps.size(); ++i) EXPECT_EQ(times[i + 1] - times[i], gaps[i]) << ops[i + 1];
  expectCalls(r.calls, {
                           kOneFinger[0],
                           kOneFinger[1],
                           kOneFinger[2],
                           kPowerButton[0],
                           kPowerButton[1],
                           "touch: [1 began 150 267]",
                           "touch: [2 began 600 1067] [1 began 150 267]",
                           "touch: [1 moved 188 334] [2 began 600 1067]",
                           "touch: [2 moved 563 1001] [1 moved 188 334]",
                           "touch: [1 ended 188 334] [2 moved 563 1001]",
                           "touch: [2 ended 563 1001]",
                       });
}

}  // namespace
}  // namespace znt::testing
