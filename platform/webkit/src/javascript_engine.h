// JavaScriptEngine: the script side of one web view, the part that a web
// content process plays on a device.
//
// Each engine owns a Duktape heap and a thread of its own that alone touches
// it. Pages are loaded and scripts evaluated there, one job at a time, in the
// order they were asked for; every job reports back through a function
// called on the engine's thread (the web view hands that on to the main
// queue). So a page that waits (a JavaScript panel waiting for its answer,
// a long loop) never holds the thread that asked.
//
// The page's panels: `alert(message)`, `confirm(message)` and
// `prompt(message, defaultText)` hand a PanelRequest to the panel handler, on
// the engine's thread, and the page waits until the answer function given
// with it is called (from any thread, once; later calls do nothing).
// confirm() gives true or false, prompt() the text or null, alert() nothing.
// An engine that is being destroyed answers a waiting panel with "cancel".
//
// Limits, so that no page can take its host down with it:
//   - running time: a job whose script has run longer than the time limit
//     (kDefaultTimeLimit unless set) is stopped with a RangeError "execution
//     timeout"; time spent waiting for a panel's answer does not count;
//   - memory: the heap's allocations are capped at kHeapLimit bytes; past it
//     an allocation fails and the script gets an error.
//
// Results come back as value trees: numbers (integral values as 64-bit
// integers, others as doubles), strings, booleans, null, arrays and objects
// (own enumerable properties, in order). undefined gives no result; inside an
// object a property that is undefined or a function is left out, inside an
// array it becomes null. A function (or other value without a tree form) as
// the result, a structure nested deeper than kMaxDepth or a cycle is an
// error of its own (ScriptFailure::UnsupportedResult).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "znt/foundation/value.h"

namespace znt::webkit {

inline constexpr std::chrono::milliseconds kDefaultTimeLimit{3000};
inline constexpr std::size_t kHeapLimit = 64 * 1024 * 1024;
inline constexpr int kMaxDepth = 50;

struct PanelRequest {
  enum class Kind { Alert, Confirm, Prompt };
  Kind kind = Kind::Alert;
  std::string message;
  std::string defaultText;  // Prompt only
};

struct PanelAnswer {
  bool ok = false;   // "OK" (true) or cancel (false)
  std::string text;  // Prompt with "OK": the field's text
};

using AnswerPanel = std::function<void(PanelAnswer)>;
// Called on the engine's thread; must not wait for the answer itself.
using PanelHandler = std::function<void(const PanelRequest&, AnswerPanel answer)>;

enum class ScriptFailure {
  Exception,          // the script threw (a timeout is a RangeError thrown into it)
  TimedOut,           // the script ran past the time limit
  UnsupportedResult,  // the result has no value-tree form
};

struct ScriptOutcome {
  Value result;  // absent: no result (undefined, or a failure)
  std::optional<ScriptFailure> failure;
  std::string message;  // the engine's text of what was thrown ("Error: boom")
  std::int64_t lineNumber = 0;  // where it was thrown, 0 when unknown
};

class JavaScriptEngine {
 public:
  explicit JavaScriptEngine(PanelHandler panels, std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
  // Stops a running script at its next step, answers a waiting panel with
  // cancel, drops the jobs not started and joins the thread. Their report
  // functions are not called.
  ~JavaScriptEngine();
  JavaScriptEngine(const JavaScriptEngine&) = delete;
  JavaScriptEngine& operator=(const JavaScriptEngine&) = delete;

  // A fresh global environment for a new page, then the page's inline
  // scripts (the text of every <script> element without a src) in order; a
  // script that fails is reported on standard error and the next one runs.
  void loadPage(std::string html);
  // Evaluates a script in the page as it is now.
  void evaluate(std::string script, std::function<void(ScriptOutcome)> done);

  void setTimeLimit(std::chrono::milliseconds limit);

  // Called by the heap's execution-time check (any thread running the heap).
  [[nodiscard]] bool shouldInterrupt();

 public:
  struct Heap;  // the Duktape heap and its accounting (javascript_engine.cpp)

 private:
  // A page waiting for a panel's answer.
  struct PanelWait {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<PanelAnswer> answer;
    bool cancelled = false;
  };

  void run();
  void loadNow(const std::string& html);
  ScriptOutcome evaluateNow(const std::string& script);
  void waitForPanel(const PanelRequest& request, PanelAnswer& answer);
  friend struct PanelAccess;

  PanelHandler panels_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  std::chrono::milliseconds timeLimit_;
  std::shared_ptr<PanelWait> panelWait_;

  // Engine thread only.
  std::unique_ptr<Heap> heap_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool timedOut_ = false;

  std::thread thread_;
};

// The inline scripts of an HTML text, in document order.
[[nodiscard]] std::vector<std::string> inlineScripts(std::string_view html);

}  // namespace znt::webkit
