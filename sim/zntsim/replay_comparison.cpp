#include "replay_comparison.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace znt::sim {

namespace {

// The touch module plays a lift this long after touch.off (its event's time
// offset); inside a gesture the lift goes with touch.hand_end at once.
constexpr std::int64_t kLiftDelayMs = 30;

std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::int64_t value = 0;
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  bool negative = false;
  if (base == 10 && text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string formatMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", ms);
  return text;
}

}  // namespace

bool ScriptCall::isTouch() const {
  return (function == "touch.on" || function == "touch.move" || function == "touch.off") && arguments.size() >= 3;
}

std::string ScriptCall::text() const {
  std::string out = function;
  out += '(';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(arguments[i]);
  }
  out += ')';
  return out;
}

std::optional<std::vector<ScriptCall>> parseScriptCalls(std::string_view script, std::string* error) {
  std::vector<ScriptCall> calls;
  bool gesture = false;
  std::size_t number = 0;
  while (!script.empty()) {
    ++number;
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    if (!line.starts_with("RA(")) continue;
    const auto fail = [&] {
      if (error) *error = "line " + std::to_string(number) + " is not a call: " + std::string(line);
      return std::nullopt;
    };
    const std::size_t close = line.find(')');
    if (close == std::string_view::npos) return fail();
    std::vector<std::string_view> fields;
    std::string_view inside = line.substr(3, close - 3);
    for (std::size_t comma; (comma = inside.find(',')) != std::string_view::npos; inside.remove_prefix(comma + 1)) {
      fields.push_back(inside.substr(0, comma));
    }
    fields.push_back(inside);
    if (fields.size() < 2) return fail();
    ScriptCall call;
    call.line = number;
    const auto ms = parseInteger(fields[0]);
    if (!ms) return fail();
    call.ms = *ms;
    call.function = std::string(fields[1]);
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const auto value = parseInteger(fields[i]);
      if (!value) return fail();
      call.arguments.push_back(*value);
    }
    if (call.function == "touch.hand_begin") gesture = true;
    call.inGesture = gesture;
    if (call.function == "touch.hand_end") gesture = false;
    calls.push_back(std::move(call));
  }
  return calls;
}

std::int64_t designedDelayMs(const ScriptCall& call) {
  return call.function == "touch.off" && !call.inGesture ? kLiftDelayMs : 0;
}

Comparison compareReplay(const std::vector<ScriptCall>& recorded, const std::vector<ScriptCall>& replayed,
                         const Tolerances& tolerances) {
  Comparison result;
  const std::size_t n = std::max(recorded.size(), replayed.size());
  std::string firstProblem;
  std::vector<double> times;
  for (std::size_t i = 0; i < n; ++i) {
    CallDifference d;
    d.index = i;
    if (i < recorded.size()) d.recorded = recorded[i];
    if (i < replayed.size()) d.replayed = replayed[i];
    if (!d.recorded) {
      d.problem = "not recorded: the replay made more calls";
    } else if (!d.replayed) {
      d.problem = "not replayed";
    } else {
      const ScriptCall& a = *d.recorded;
      const ScriptCall& b = *d.replayed;
      d.timeMs = static_cast<double>((b.ms - replayed[0].ms) - (a.ms - recorded[0].ms) - designedDelayMs(a));
      times.push_back(d.timeMs);
      if (a.function != b.function || a.arguments.size() != b.arguments.size()) {
        d.problem = "a different call";
      } else {
        for (std::size_t k = 0; k < a.arguments.size(); ++k) {
          const bool position = a.isTouch() && (k == 1 || k == 2);
          if (!position && a.arguments[k] != b.arguments[k]) d.problem = "different arguments";
        }
        if (a.isTouch()) {
          d.positionPx = std::hypot(static_cast<double>(b.arguments[1] - a.arguments[1]),
                                    static_cast<double>(b.arguments[2] - a.arguments[2]));
          result.maxPositionPx = std::max(result.maxPositionPx, d.positionPx);
          if (d.problem.empty() && d.positionPx > tolerances.positionPx) d.problem = "moved";
        }
      }
      result.maxTimeMs = std::max(result.maxTimeMs, std::abs(d.timeMs));
      if (d.problem.empty() && std::abs(d.timeMs) > tolerances.eventMs) d.problem = "late or early";
    }
    if (!d.problem.empty() && firstProblem.empty()) {
      firstProblem = "call " + std::to_string(i + 1) + " " + d.problem;
    }
    result.calls.push_back(std::move(d));
  }
  if (!times.empty()) {
    const std::size_t quarter = std::max<std::size_t>(1, times.size() / 4);
    result.driftMs = median({times.end() - static_cast<std::ptrdiff_t>(quarter), times.end()}) -
                     median({times.begin(), times.begin() + static_cast<std::ptrdiff_t>(quarter)});
  }
  const bool driftOk = std::abs(result.driftMs) <= tolerances.driftMs;
  if (firstProblem.empty() && !driftOk) firstProblem = "the replay drifts";
  if (n == 0) firstProblem = "nothing was recorded";
  result.matches = firstProblem.empty();
  std::ostringstream verdict;
  verdict << (result.matches ? "MATCH" : "MISMATCH (" + firstProblem + ")") << ": " << recorded.size()
          << " calls recorded, " << replayed.size() << " replayed; position difference at most " << result.maxPositionPx
          << " px (tolerance " << tolerances.positionPx << "), time difference at most " << result.maxTimeMs
          << " ms (tolerance " << tolerances.eventMs << "), drift " << formatMs(result.driftMs) << " ms (tolerance "
          << tolerances.driftMs << ")";
  result.verdict = verdict.str();
  return result;
}

}  // namespace znt::sim
