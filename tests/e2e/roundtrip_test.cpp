// Record -> replay, proven on real processes: zntsim roundtrip records human
// input with eventrecorder, replays the script with the device's product lua
// while a second recorder listens, and compares the two scripts.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "znt/testing/commands.h"
#include "znt/testing/device_root_fixture.h"
#include "znt/testing/files.h"

namespace znt::testing {
namespace {

struct Case {
  const char* name;
  const char* fixture;
  const char* options;
  std::size_t calls;
  // Lines the output must hold, and must not.
  std::vector<std::string> shows, lacks;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.fixture << " " << c.options; }

std::string fixture(const char* name) { return std::string(ZNT_ROUNDTRIP_FIXTURES) + "/" + name; }

// The command's own time tolerances (25 ms a call, 5 ms of drift) hold on a
// quiet machine; a loaded two-core machine stalls a process for 100 ms now and
// then, so the cases here widen them. Calls, arguments and positions are held
// exactly all the same; the comparison's time rules have their own tests.
constexpr char kLoadedMachine[] = " --event-tolerance 400 --drift-tolerance 200";

class Roundtrip : public DeviceRootTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Roundtrip, TheReplayRecordsAsTheRecording) {
  const Case& c = GetParam();
  const auto result =
      runZntsim("roundtrip " + shellQuoted(fixture(c.fixture)) + " " + c.options + kLoadedMachine + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string verdict = "verdict: MATCH: " + std::to_string(c.calls) + " calls recorded, " +
                              std::to_string(c.calls) + " replayed";
  EXPECT_NE(result.output.find(verdict), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("tolerances: positions 0.5 px (both scripts hold the whole pixels the recorder "
                               "rounded); times 400 ms per call and 200 ms of drift"),
            std::string::npos)
      << result.output;
  for (const auto& text : c.shows) EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
  for (const auto& text : c.lacks) EXPECT_EQ(result.output.find(text), std::string::npos) << text << "\n" << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Roundtrip,
    ::testing::Values(
        Case{"Tap", "tap.jsonl", "", 2, {"touch.on(1,375,667)", "touch.off(1,375,667)"}, {}},
        // Two fingers in one event: gesture brackets around both.
        Case{"TwoFingerPinch", "pinch.jsonl", "", 128, {"touch.hand_begin()", "touch.on(2,413,734)"}, {}},
        Case{"LongSwipeOf200Moves", "swipe.jsonl", "", 202, {"touch.on(1,375,1201)", "  202  touch.off(1,"}, {}},
        Case{"ButtonDuringATouch", "button_during_touch.jsonl", "", 24, {"key.down(12,64)", "key.up(12,64)"}, {}},
        // Replayed by an interpreter left in landscape: the script turns it
        // to the native orientation and back; the event mask's high bits travel.
        Case{"Landscape", "landscape.jsonl", "--orientation 1", 42, {"touch.on(1,525,27,16777216)"}, {}},
        // The tap made while the recorder was paused is in neither script.
        Case{"PauseInTheMiddle", "pause.jsonl", "", 4, {"touch.on(1,150,267)", "touch.on(1,300,534)"},
             {"touch.on(1,600,1067)"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A finger put down again 10 ms after it was lifted: the touch module plays a
// lift 30 ms after touch.off, so the replay sees the finger move instead. The
// comparison says so and fails.
class RoundtripRefusal : public DeviceRootTest {};

TEST_F(RoundtripRefusal, ARecordingWhoseReplayCannotMatchFails) {
  const auto result = runZntsim("roundtrip " + shellQuoted(fixture("retouch.jsonl")) + kLoadedMachine + " 2>&1");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("verdict: MISMATCH (call 2 a different call)"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("replayed as touch.move(1,375,667,0,50)"), std::string::npos) << result.output;
}

TEST_F(RoundtripRefusal, ABadRecordingIsRefusedByItsLine) {
  const std::string path = root_ + "/bad.jsonl";
  writeFile(path, "{\"type\": 3, \"page\": 12, \"usage\": 64, \"down\": true}\n{\"recorder\": \"stop\"}\n");
  const auto result = runZntsim("roundtrip " + shellQuoted(path) + " 2>&1");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("bad.jsonl: line 2: a recorder line is"), std::string::npos) << result.output;
  EXPECT_EQ(runZntsim("roundtrip 2>&1").status, 2);
}

}  // namespace
}  // namespace znt::testing
