#include "javascript_engine.h"

#include <duktape.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace znt::webkit {

// ---- The heap: memory accounting and the execution-time check ---------------------

struct JavaScriptEngine::Heap {
  explicit Heap(JavaScriptEngine& engine) : engine(engine) {}
  ~Heap() {
    if (context) duk_destroy_heap(context);
  }
  JavaScriptEngine& engine;
  std::size_t used = 0;
  duk_context* context = nullptr;
};

// Lets the heap's callbacks reach the engine's panel wait.
struct PanelAccess {
  static void wait(JavaScriptEngine& engine, const PanelRequest& request, PanelAnswer& answer) {
    engine.waitForPanel(request, answer);
  }
};

namespace {

using Heap = JavaScriptEngine::Heap;

// Every block carries its size in front, so that realloc and free can keep
// the count that the cap is checked against.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

void* heapAlloc(void* udata, duk_size_t size) {
  auto* heap = static_cast<Heap*>(udata);
  if (size == 0) return nullptr;
  if (heap->used + size > kHeapLimit) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  heap->used += size;
  return header + 1;
}

void heapFree(void* udata, void* pointer) {
  if (!pointer) return;
  auto* heap = static_cast<Heap*>(udata);
  auto* header = static_cast<BlockHeader*>(pointer) - 1;
  heap->used -= header->size;
  std::free(header);
}

void* heapRealloc(void* udata, void* pointer, duk_size_t size) {
  auto* heap = static_cast<Heap*>(udata);
  if (!pointer) return heapAlloc(udata, size);
  if (size == 0) {
    heapFree(udata, pointer);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(pointer) - 1;
  const std::size_t old = header->size;
  if (size > old && heap->used + (size - old) > kHeapLimit) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
  if (!moved) return nullptr;
  moved->size = size;
  heap->used = heap->used - old + size;
  return moved + 1;
}

// Only reached for an error outside every protected call, which this file
// never makes: a fault of ours, not of the page.
void heapFatal(void*, const char* message) {
  std::fprintf(stderr, "WebKit: JavaScript engine fatal error: %s\n", message ? message : "");
  std::abort();
}

Heap* heapOf(duk_context* context) {
  duk_memory_functions functions;
  duk_get_memory_functions(context, &functions);
  return static_cast<Heap*>(functions.udata);
}

std::string stringArgument(duk_context* context, duk_idx_t index) {
  if (duk_is_undefined(context, index)) return {};
  return duk_safe_to_string(context, index);
}

duk_ret_t pagePanel(duk_context* context, PanelRequest::Kind kind) {
  PanelRequest request;
  request.kind = kind;
  request.message = stringArgument(context, 0);
  if (kind == PanelRequest::Kind::Prompt) request.defaultText = stringArgument(context, 1);
  PanelAnswer answer;
  PanelAccess::wait(heapOf(context)->engine, request, answer);
  switch (kind) {
    case PanelRequest::Kind::Alert: return 0;
    case PanelRequest::Kind::Confirm: duk_push_boolean(context, answer.ok); return 1;
    case PanelRequest::Kind::Prompt:
      if (answer.ok) {
        duk_push_lstring(context, answer.text.data(), answer.text.size());
      } else {
        duk_push_null(context);
      }
      return 1;
  }
  return 0;
}

duk_ret_t pageAlert(duk_context* context) { return pagePanel(context, PanelRequest::Kind::Alert); }
duk_ret_t pageConfirm(duk_context* context) { return pagePanel(context, PanelRequest::Kind::Confirm); }
duk_ret_t pagePrompt(duk_context* context) { return pagePanel(context, PanelRequest::Kind::Prompt); }

// The value at index as a value tree; false for what has none (a function,
// a buffer, nesting deeper than kMaxDepth, which a cycle always reaches).
// Getters may run: it is called inside a protected call.
bool treeOf(duk_context* context, duk_idx_t index, int depth, Value& out) {
  if (depth > kMaxDepth || !duk_check_stack(context, 4)) return false;
  index = duk_normalize_index(context, index);
  switch (duk_get_type(context, index)) {
    case DUK_TYPE_NULL: out = Value::null(); return true;
    case DUK_TYPE_BOOLEAN: out = Value(static_cast<bool>(duk_get_boolean(context, index))); return true;
    case DUK_TYPE_NUMBER: {
      const double number = duk_get_number(context, index);
      constexpr double kExact = 9007199254740992.0;  // 2^53: beyond it not every integer is exact
      if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kExact &&
          !(number == 0 && std::signbit(number))) {
        out = Value(static_cast<std::int64_t>(number));
      } else {
        out = Value(number);
      }
      return true;
    }
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      const char* text = duk_get_lstring(context, index, &length);
      out = Value(std::string(text, length));
      return true;
    }
    case DUK_TYPE_OBJECT: {
      if (duk_is_function(context, index)) return false;
      if (duk_is_array(context, index)) {
        Array items;
        const duk_size_t length = duk_get_length(context, index);
        for (duk_size_t i = 0; i < length; ++i) {
          duk_get_prop_index(context, index, static_cast<duk_uarridx_t>(i));
          Value item = Value::null();
          if (!duk_is_undefined(context, -1) && !duk_is_function(context, -1) &&
              !treeOf(context, -1, depth + 1, item)) {
            return false;
          }
          items.push_back(std::move(item));
          duk_pop(context);
        }
        out = std::move(items);
        return true;
      }
      Dictionary entries;
      duk_enum(context, index, DUK_ENUM_OWN_PROPERTIES_ONLY);
      while (duk_next(context, -1, 1)) {
        if (!duk_is_undefined(context, -1) && !duk_is_function(context, -1)) {
          Value entry;
          if (!treeOf(context, -1, depth + 1, entry)) return false;
          entries.set(Value(std::string(duk_safe_to_string(context, -2))), std::move(entry));
        }
        duk_pop_2(context);
      }
      duk_pop(context);
      out = std::move(entries);
      return true;
    }
    default: return false;  // undefined is the caller's; buffers, pointers
  }
}

struct Conversion {
  Value result;
  bool supported = false;
};

duk_ret_t convertTop(duk_context* context, void* udata) {
  auto* conversion = static_cast<Conversion*>(udata);
  conversion->supported = treeOf(context, -1, 0, conversion->result);
  return 0;
}

}  // namespace

}  // namespace znt::webkit

// The heap's execution-time check (see CMakeLists.txt): its udata is the Heap.
extern "C" int znt_duk_exec_timeout_check(void* udata) {
  auto* heap = static_cast<znt::webkit::JavaScriptEngine::Heap*>(udata);
  return heap && heap->engine.shouldInterrupt() ? 1 : 0;
}

namespace znt::webkit {

// ---- The engine ---------------------------------------------------------------------

JavaScriptEngine::JavaScriptEngine(PanelHandler panels, std::chrono::milliseconds timeLimit)
    : panels_(std::move(panels)), timeLimit_(timeLimit) {
  thread_ = std::thread([this] { run(); });
}

JavaScriptEngine::~JavaScriptEngine() {
  std::shared_ptr<PanelWait> waiting;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    jobs_.clear();
    waiting = panelWait_;
  }
  wake_.notify_all();
  if (waiting) {
    std::lock_guard lock(waiting->mutex);
    waiting->cancelled = true;
    waiting->answered.notify_all();
  }
  thread_.join();
}

void JavaScriptEngine::setTimeLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  timeLimit_ = limit;
}

bool JavaScriptEngine::shouldInterrupt() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return true;
  }
  if (std::chrono::steady_clock::now() <= deadline_) return false;
  timedOut_ = true;
  return true;
}

void JavaScriptEngine::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (closing_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  heap_.reset();  // the heap is made and dropped on this thread only
}

void JavaScriptEngine::loadPage(std::string html) {
  std::lock_guard lock(mutex_);
  jobs_.push_back([this, html = std::move(html)] { loadNow(html); });
  wake_.notify_one();
}

void JavaScriptEngine::evaluate(std::string script, std::function<void(ScriptOutcome)> done) {
  std::lock_guard lock(mutex_);
  jobs_.push_back([this, script = std::move(script), done = std::move(done)] {
    if (!heap_) loadNow({});  // no page yet: an empty one, as a new web view shows
    done(evaluateNow(script));
  });
  wake_.notify_one();
}

void JavaScriptEngine::loadNow(const std::string& html) {
  heap_.reset();
  heap_ = std::make_unique<Heap>(*this);
  heap_->context = duk_create_heap(heapAlloc, heapRealloc, heapFree, heap_.get(), heapFatal);
  if (!heap_->context) return;
  duk_context* context = heap_->context;
  const struct {
    const char* name;
    duk_c_function function;
    duk_idx_t arguments;
  } panels[] = {{"alert", pageAlert, 1}, {"confirm", pageConfirm, 1}, {"prompt", pagePrompt, 2}};
  for (const auto& panel : panels) {
    duk_push_c_function(context, panel.function, panel.arguments);
    duk_put_global_string(context, panel.name);
  }
  for (const auto& script : inlineScripts(html)) {
    const ScriptOutcome outcome = evaluateNow(script);
    if (outcome.failure) std::fprintf(stderr, "WebKit: a script of the page failed: %s\n", outcome.message.c_str());
  }
}

ScriptOutcome JavaScriptEngine::evaluateNow(const std::string& script) {
  ScriptOutcome outcome;
  if (!heap_ || !heap_->context) {
    outcome.failure = ScriptFailure::Exception;
    outcome.message = "Error: the page has no script engine (out of memory)";
    return outcome;
  }
  duk_context* context = heap_->context;
  {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + timeLimit_;
  }
  timedOut_ = false;
  const duk_int_t status = duk_peval_lstring(context, script.data(), script.size());
  if (status == DUK_EXEC_SUCCESS && !duk_is_undefined(context, -1)) {
    // Getters of the result may run, still under the time limit.
    Conversion conversion;
    if (duk_safe_call(context, convertTop, &conversion, 1, 1) != DUK_EXEC_SUCCESS || !conversion.supported) {
      outcome.failure = timedOut_ ? ScriptFailure::TimedOut : ScriptFailure::UnsupportedResult;
      outcome.message = timedOut_ ? "RangeError: execution timeout"
                                  : "JavaScript execution returned a result of an unsupported type";
    } else {
      outcome.result = std::move(conversion.result);
    }
  }
  deadline_ = std::chrono::steady_clock::time_point::max();
  if (status != DUK_EXEC_SUCCESS) {
    outcome.failure = timedOut_ ? ScriptFailure::TimedOut : ScriptFailure::Exception;
    if (duk_is_error(context, -1)) {
      duk_get_prop_string(context, -1, "lineNumber");
      outcome.lineNumber = duk_is_number(context, -1) ? static_cast<std::int64_t>(duk_get_number(context, -1)) : 0;
      duk_pop(context);
    }
    outcome.message = duk_safe_to_string(context, -1);
  }
  duk_set_top(context, 0);
  return outcome;
}

void JavaScriptEngine::waitForPanel(const PanelRequest& request, PanelAnswer& answer) {
  auto wait = std::make_shared<PanelWait>();
  {
    std::lock_guard lock(mutex_);
    if (closing_ || !panels_) return;  // cancel
    panelWait_ = wait;
  }
  const auto left = deadline_ - std::chrono::steady_clock::now();
  panels_(request, [weak = std::weak_ptr<PanelWait>(wait)](PanelAnswer given) {
    const auto state = weak.lock();
    if (!state) return;  // the page stopped waiting
    std::lock_guard lock(state->mutex);
    if (state->answer || state->cancelled) return;  // answered once already
    state->answer = std::move(given);
    state->answered.notify_all();
  });
  {
    std::unique_lock lock(wait->mutex);
    wait->answered.wait(lock, [&] { return wait->answer.has_value() || wait->cancelled; });
    if (wait->answer) answer = *wait->answer;  // otherwise the engine is closing: cancel
  }
  {
    std::lock_guard lock(mutex_);
    panelWait_.reset();
  }
  // Time spent waiting for the person does not count against the script.
  deadline_ = std::chrono::steady_clock::now() + left;
}

std::vector<std::string> inlineScripts(std::string_view html) {
  std::vector<std::string> scripts;
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string folded = lower(html);
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = folded.find("<script", at);
    if (open == std::string::npos) break;
    const std::size_t tagEnd = folded.find('>', open);
    if (tagEnd == std::string::npos) break;
    const std::size_t close = folded.find("</script", tagEnd);
    const std::size_t end = close == std::string::npos ? folded.size() : close;
    const std::string_view tag = std::string_view(folded).substr(open, tagEnd - open);
    const char next = tag.size() > 7 ? tag[7] : ' ';
    const bool isScript = next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || tag.size() == 7;
    if (isScript && tag.find(" src") == std::string_view::npos && tag.find("\tsrc") == std::string_view::npos &&
        tag.find("\nsrc") == std::string_view::npos) {
      scripts.emplace_back(html.substr(tagEnd + 1, end - tagEnd - 1));
    }
    at = end;
  }
  return scripts;
}

}  // namespace znt::webkit
