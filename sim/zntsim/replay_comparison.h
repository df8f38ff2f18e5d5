// Comparing a recorded script with the recording of its replay, call by call.
//
// Both scripts are eventrecorder's normal format: one line
// `RA(ms,function,arguments...)` per call, ms counted from the recorder's
// start. The two recorders started at different moments, so times are
// compared from each script's first call: a call's time difference is
//     (replayed ms − first replayed ms) − (recorded ms − first recorded ms)
//     − the delay the injection adds by design,
// which is the touch module's lift delay (30 ms: a `touch.off` outside a
// gesture is played 30 ms after the call) and nothing else.
//
// Verdict: the scripts match when they have the same calls in the same order
// with the same arguments, positions within the position tolerance (both
// scripts hold the whole pixels the recorder rounded, and the replay injects
// exactly those, so any difference is a fault), every time difference within
// the per-call tolerance, and the drift within its own: the median difference
// of the last quarter of the calls minus that of the first quarter, which
// waits that add up their lateness make grow with the recording's length.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace znt::sim {

struct ScriptCall {
  std::size_t line = 0;   // 1-based line of the script
  std::int64_t ms = 0;    // the recorder's time of the call
  std::string function;   // "touch.on", "key.down", ...
  std::vector<std::int64_t> arguments;
  bool inGesture = false;  // between touch.hand_begin and touch.hand_end

  [[nodiscard]] bool isTouch() const;  // touch.on, touch.move, touch.off: (finger, x, y, ...)
  [[nodiscard]] std::string text() const;  // "touch.move(1,375,667,0,50)"
};

// The calls of a script of the normal format; other lines are skipped. A
// line that starts like a call but does not parse is an error (nullopt, with
// the line in error).
[[nodiscard]] std::optional<std::vector<ScriptCall>> parseScriptCalls(std::string_view script, std::string* error);

// The delay the injection adds to a call by design, in ms.
[[nodiscard]] std::int64_t designedDelayMs(const ScriptCall& call);

struct Tolerances {
  double positionPx = 0.5;
  double eventMs = 25;
  double driftMs = 5;
};

struct CallDifference {
  std::size_t index = 0;
  std::optional<ScriptCall> recorded, replayed;
  double positionPx = 0;  // touch calls only
  double timeMs = 0;
  std::string problem;  // empty when this call matches
};

struct Comparison {
  std::vector<CallDifference> calls;
  double maxPositionPx = 0;
  double maxTimeMs = 0;  // the largest |time difference|
  double driftMs = 0;
  bool matches = false;
  std::string verdict;  // one line
};

[[nodiscard]] Comparison compareReplay(const std::vector<ScriptCall>& recorded, const std::vector<ScriptCall>& replayed,
                                       const Tolerances& tolerances);

}  // namespace znt::sim
