// The comparison behind zntsim roundtrip must bite: tampered replays fail,
// and only by the rule that they break.

#include "replay_comparison.h"

#include <gtest/gtest.h>

#include <string>

namespace znt::sim {
namespace {

constexpr char kRecorded[] = R"(;(function(old_init_orien)  -- record begin

local actions = {}
RA(200,touch.on,1,375,667)
RA(216,touch.move,1,380,660,5000,50)
RA(232,key.down,12,64)  -- HOMEBUTTON
RA(240,touch.hand_begin)
RA(240,touch.move,1,385,650,5000,50)
RA(240,touch.on,2,100,100,0x01000000)
RA(240,touch.hand_end)
RA(300,touch.hand_begin)
RA(300,touch.off,1,385,650)
RA(300,touch.off,2,100,100)
RA(300,touch.hand_end)
RA(310,key.up,12,64)  -- HOMEBUTTON

end)(touch.init(0));  -- record end
)";

std::vector<ScriptCall> calls(const std::string& script) {
  std::string error;
  auto parsed = parseScriptCalls(script, &error);
  EXPECT_TRUE(parsed) << error;
  return parsed ? *parsed : std::vector<ScriptCall>{};
}

// The recorded script with one text replaced.
std::string tampered(const std::string& from, const std::string& to) {
  std::string script = kRecorded;
  const auto at = script.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return script.replace(at, from.size(), to);
}

TEST(ReplayComparison, ParsesTheCallsOfARecordedScript) {
  const auto parsed = calls(kRecorded);
  ASSERT_EQ(parsed.size(), 12u);
  EXPECT_EQ(parsed[0].text(), "touch.on(1,375,667)");
  EXPECT_EQ(parsed[0].ms, 200);
  EXPECT_EQ(parsed[0].line, 4u);
  EXPECT_EQ(parsed[5].text(), "touch.on(2,100,100,16777216)");
  EXPECT_TRUE(parsed[5].inGesture);
  EXPECT_FALSE(parsed[2].inGesture);
  EXPECT_EQ(designedDelayMs(parsed[9]), 0) << "a lift in a gesture goes with hand_end";

  std::string error;
  EXPECT_FALSE(parseScriptCalls("RA(12,touch.on,1,2\n", &error));
  EXPECT_EQ(error, "line 1 is not a call: RA(12,touch.on,1,2");
  EXPECT_FALSE(parseScriptCalls("\nRA(x,touch.on)\n", &error));
  EXPECT_EQ(error, "line 2 is not a call: RA(x,touch.on)");
}

TEST(ReplayComparison, AnHonestReplayMatchesAndEachTamperingIsCaught) {
  // The replay's recorder started 1 s before the replay's first call.
  std::string honest = kRecorded;
  for (const auto& [from, to] : {std::pair{"RA(2", "RA(12"}, std::pair{"RA(3", "RA(13"}}) {
    for (auto at = honest.find(from); at != std::string::npos; at = honest.find(from, at + 1)) {
      honest.replace(at, std::string(from).size(), to);
    }
  }
  const Tolerances tolerances;
  const Comparison fine = compareReplay(calls(kRecorded), calls(honest), tolerances);
  EXPECT_TRUE(fine.matches) << fine.verdict;
  EXPECT_EQ(fine.maxTimeMs, 0);
  EXPECT_TRUE(fine.verdict.starts_with("MATCH: 12 calls recorded, 12 replayed")) << fine.verdict;

  struct Row {
    const char* name;
    std::string replay;
    std::string verdict;
  };
  const Row rows[] = {
      {"a finger one pixel off", tampered("RA(216,touch.move,1,380,660", "RA(216,touch.move,1,381,660"),
       "MISMATCH (call 2 moved)"},
      {"a call 40 ms late", tampered("RA(232,key.down", "RA(272,key.down"), "MISMATCH (call 3 late or early)"},
      {"another finger", tampered("RA(240,touch.on,2", "RA(240,touch.on,3"), "MISMATCH (call 6 different arguments)"},
      {"another pressure", tampered("1,380,660,5000,50", "1,380,660,4000,50"), "MISMATCH (call 2 different arguments)"},
      {"another call", tampered("key.down,12,64", "key.up,12,64"), "MISMATCH (call 3 a different call)"},
      {"a call missing", tampered("RA(310,key.up,12,64)", ""), "MISMATCH (call 12 not replayed)"},
      {"a call more", std::string(kRecorded) + "RA(400,key.down,12,48)\n", "MISMATCH (call 13 not recorded: "},
      {"a lone lift without its delay", tampered("RA(300,touch.hand_begin)", "RA(300,touch.hand_end)"),
       "MISMATCH ("},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Comparison c = compareReplay(calls(kRecorded), calls(row.replay), tolerances);
    EXPECT_FALSE(c.matches);
    EXPECT_TRUE(c.verdict.starts_with(row.verdict)) << c.verdict;
  }
}

// Waits that add up their lateness show as drift long before any one call is
// beyond its tolerance.
TEST(ReplayComparison, LatenessThatGrowsWithTheRecordingIsDrift) {
  std::string recorded, replayed;
  for (int i = 0; i < 400; ++i) {
    recorded += "RA(" + std::to_string(16 * i) + ",key.down,7," + std::to_string(i) + ")\n";
    replayed += "RA(" + std::to_string(16 * i + i / 20) + ",key.down,7," + std::to_string(i) + ")\n";
  }
  const Comparison c = compareReplay(calls(recorded), calls(replayed), Tolerances{});
  EXPECT_LE(c.maxTimeMs, 25);
  EXPECT_GT(c.driftMs, 5);
  EXPECT_TRUE(c.verdict.starts_with("MISMATCH (the replay drifts)")) << c.verdict;
  // One late call is no drift.
  replayed = recorded;
  replayed.replace(replayed.find("RA(3200,"), 8, "RA(3220,");
  EXPECT_TRUE(compareReplay(calls(recorded), calls(replayed), Tolerances{}).matches);
}

}  // namespace
}  // namespace znt::sim
