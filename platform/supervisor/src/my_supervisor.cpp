#include "znt/supervisor/my_supervisor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "znt/foundation/device_root.h"
#include "znt/foundation/files.h"
#include "znt/foundation/notifications.h"
#include "znt/foundation/property_list.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using znt::Dictionary;
using znt::Value;

// How long a stopped task may take to end before it is killed outright.
constexpr auto kScriptStopGrace = 3s;
constexpr auto kRecorderFinishGrace = 10s;
constexpr char kReportFolder[] = "/var/run/supervisor/";

MySupervisorError makeError(std::string key, std::string reason) {
  return MySupervisorError{std::move(key), std::move(reason)};
}

void setError(MySupervisorError* out, MySupervisorError error) {
  if (out) *out = std::move(error);
}

// A Lua string literal holding any bytes: everything but a few plain
// characters is written as a decimal escape.
std::string luaStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (std::isalnum(c) || std::strchr("/._-+:@,= ", c)) {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03u", c);
      out += escape;
    }
  }
  return out + "\"";
}

// The prologue a script task runs: it loads and runs the script and writes
// the kind of failure and the interpreter's message to the report file, so
// the supervisor can tell a syntax error from an error the script raised.
// The chunk is named after the script's name in the scripts folder, so that
// messages read "demo.lua:3: ..." rather than a long host path.
std::string scriptPrologue(const std::string& scriptHostPath, const std::string& chunkName,
                           const std::string& reportHostPath) {
  return "local path, name, report = " + luaStringLiteral(scriptHostPath) + ", " + luaStringLiteral(chunkName) +
         ", " + luaStringLiteral(reportHostPath) +
         "\n"
         "arg = {[0] = path}\n"
         "local function fail(kind, message)\n"
         "  message = tostring(message)\n"
         "  io.stderr:write(message, '\\n')\n"
         "  local file = io.open(report, 'w')\n"
         "  if file then file:write(kind, '\\n', message) file:close() end\n"
         "  os.exit(1, true)\n"
         "end\n"
         "local file, problem = io.open(path, 'rb')\n"
         "if not file then fail('FAILED_TO_READ_SCRIPT_FILE', problem) end\n"
         "local text = file:read('a')\n"
         "file:close()\n"
         "text = text:gsub('^#[^\\n]*', '', 1)\n"  // a first line starting with # is skipped, as lua does
         "local chunk, message = load(text, '@' .. name)\n"
         "if not chunk then fail('SYNTAX_ERROR', message) end\n"
         "local ok, failure = xpcall(chunk, function(m) return m end)\n"
         "if not ok then fail('RUNTIME_ERROR', failure) end\n";
}

// The device path of a script name, or nullopt when the name does not stay
// inside the scripts folder (names come from shared defaults that any program
// of the device can write).
std::optional<std::string> scriptDevicePath(std::string_view name) {
  std::string_view relative = name;
  if (relative.starts_with(MySupervisor::kScriptsFolder)) {
    relative.remove_prefix(std::strlen(MySupervisor::kScriptsFolder));
  }
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (relative.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(MySupervisor::kScriptsFolder) + std::string(relative);
}

bool isReadableFile(const std::string& devicePath) {
  const std::string host = znt::devicePath(devicePath);
  struct stat info {};
  return ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(host.c_str(), R_OK) == 0;
}

// The supervisor's environment with the additional variables laid over it.
std::vector<std::string> childEnvironment(const MySupervisor::Environment& additional) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!additional.contains(name)) out.emplace_back(text);
  }
  for (const auto& [name, value] : additional) out.push_back(name + "=" + value);
  return out;
}

std::string recordingName(int attempt) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return attempt == 0 ? std::string(stamp) + ".lua" : std::string(stamp) + "-" + std::to_string(attempt + 1) + ".lua";
}

std::string describeSignal(int signal) {
  const char* name = ::strsignal(signal);
  return std::string(name ? name : "Signal") + " (signal " + std::to_string(signal) + ")";
}

}  // namespace

struct MySupervisor::Task {
  enum class Kind { Script, Recording };
  Kind kind = Kind::Script;
  std::string name;        // the script name, or the recording's device path
  std::string reportPath;  // scripts: where the prologue reports a failure
  pid_t pid = 0;           // also the process group
  bool reaped = false;
  bool stopRequested = false;  // ended on our request: not an error
  int waitStatus = 0;
};

MySupervisor* MySupervisor::sharedClient() {
  static MySupervisor* const client = new MySupervisor();  // kept for the life of the process
  return client;
}

MySupervisor::MySupervisor() = default;

MySupervisor::~MySupervisor() {
  {
    std::unique_lock lock(mutex_);
    if (task_) {
      task_->stopRequested = true;
      signalTask(SIGCONT);
      signalTask(task_->kind == Task::Kind::Recording ? SIGINT : SIGTERM);
      waitForEnd(lock, task_.get());
    }
  }
  joinWatcher();
}

MySupervisorState MySupervisor::globalState() {
  std::lock_guard lock(mutex_);
  return state_;
}

bool MySupervisor::isIdle() { return globalState() < kStateRunning; }

pid_t MySupervisor::taskProcessGroup() {
  std::lock_guard lock(mutex_);
  return task_ ? task_->pid : 0;
}

std::optional<MySupervisorError> MySupervisor::lastError() {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool MySupervisor::launchScriptWithName(std::string_view name, const Environment& additionalEnvironmentVariables,
                                        const std::vector<std::string>& /*additionalRequirements*/,
                                        MySupervisorError* error) {
  const auto path = scriptDevicePath(name);
  if (!path) {
    setError(error, makeError("FAILED_TO_READ_SCRIPT_FILE",
                              "The script name \"" + std::string(name) + "\" does not name a file of the scripts folder."));
    return false;
  }
  if (!isReadableFile(*path)) {
    setError(error, makeError("FAILED_TO_READ_SCRIPT_FILE", "Cannot read the script file " + *path + "."));
    return false;
  }
  static std::atomic<unsigned> launches{0};
  auto task = std::make_unique<Task>();
  task->kind = Task::Kind::Script;
  task->name = std::string(name);
  task->reportPath = std::string(kReportFolder) + "report-" + std::to_string(::getpid()) + "-" +
                     std::to_string(launches.fetch_add(1)) + ".txt";
  if (!znt::createDeviceDirectories(kReportFolder)) {
    setError(error, makeError("INTERNAL_SERVER_ERROR", "Cannot create " + std::string(kReportFolder) + "."));
    return false;
  }
  const std::string reportHost = znt::devicePath(task->reportPath);
  ::unlink(reportHost.c_str());
  const std::vector<std::string> arguments = {znt::devicePath(kInterpreterPath), "-e",
                                              scriptPrologue(znt::devicePath(*path), path->substr(std::strlen(kScriptsFolder)), reportHost)};
  return launch(std::move(task), arguments, additionalEnvironmentVariables, -1, error);
}

bool MySupervisor::launchSelectedScriptWithAdditionalEnvironmentVariables(
    const Environment& additionalEnvironmentVariables, const std::vector<std::string>& additionalRequirements,
    MySupervisorError* error) {
  const Value selected = store_.objectForKey(kSelectedScriptKey);
  const std::string* name = selected.asString();
  if (!name || name->empty()) {
    setError(error, makeError("FAILED_TO_READ_SCRIPT_FILE", "No script is selected."));
    return false;
  }
  return launchScriptWithName(*name, additionalEnvironmentVariables, additionalRequirements, error);
}

bool MySupervisor::beginRecordingAtDefaultPathWithError(MySupervisorError* error) {
  if (!isIdle()) {
    setError(error, makeError("SERVICE_UNAVAILABLE", "Another task is running."));
    return false;
  }
  if (!znt::createDeviceDirectories(kRecordingsFolder)) {
    setError(error, makeError("INTERNAL_SERVER_ERROR",
                              "Cannot create " + std::string(kRecordingsFolder) + ": " + std::strerror(errno) + "."));
    return false;
  }
  int fd = -1;
  std::string path;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    path = std::string(kRecordingsFolder) + recordingName(attempt);
    fd = ::open(znt::devicePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    setError(error, makeError("INTERNAL_SERVER_ERROR", "Cannot create the recording file " + path + ": " +
                                                           std::strerror(errno) + "."));
    return false;
  }
  auto task = std::make_unique<Task>();
  task->kind = Task::Kind::Recording;
  task->name = path;
  const bool launched = launch(std::move(task), {znt::devicePath(kRecorderPath)}, {}, fd, error);
  ::close(fd);
  if (!launched) ::unlink(znt::devicePath(path).c_str());
  return launched;
}

bool MySupervisor::launch(std::unique_ptr<Task> task, const std::vector<std::string>& arguments,
                          const Environment& environment, int outputFd, MySupervisorError* error) {
  std::unique_lock lock(mutex_);
  while (!task_ && watcher_.joinable()) {
    // The previous task has ended; its watcher is done or about to be.
    std::thread finished = std::move(watcher_);
    lock.unlock();
    finished.join();
    lock.lock();
  }
  if (task_) {
    setError(error, makeError("SERVICE_UNAVAILABLE", "Another task is running."));
    return false;
  }
  finished_.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, with the signal mask and actions a fresh program
  // expects, whatever the supervising program blocks or ignores.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto environmentStrings = childEnvironment(environment);
  std::vector<char*> envp;
  for (const auto& entry : environmentStrings) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int failure = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    const std::string program = znt::deviceViewOfHostPath(arguments[0]);
    setError(error, makeError("SERVICE_UNAVAILABLE", "Cannot run " + program + ": " + std::strerror(failure) + "."));
    return false;
  }

  task->pid = pid;
  const bool recording = task->kind == Task::Kind::Recording;
  task_ = std::move(task);
  state_ = recording ? kStateRecording : kStateRunning;
  publish();
  Task* watched = task_.get();
  watcher_ = std::thread([this, watched] { watch(watched); });
  lock.unlock();
  znt::postNotification(recording ? kRecordBeginNotification : kTaskBeginNotification);
  return true;
}

void MySupervisor::watch(Task* task) {
  int status = 0;
  while (::waitpid(task->pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::unique_lock lock(mutex_);
  task->reaped = true;
  task->waitStatus = status;
  const bool recording = task->kind == Task::Kind::Recording;
  if (!recording) {
    std::optional<MySupervisorError> failure;
    const std::string reportHost = znt::devicePath(task->reportPath);
    if (const auto report = znt::readDeviceFile(task->reportPath)) {
      const auto newline = report->find('\n');
      failure = makeError(report->substr(0, newline),
                          newline == std::string::npos ? std::string() : report->substr(newline + 1));
    } else if (WIFSIGNALED(status) && !task->stopRequested) {
      failure = makeError("UNCAUGHT_SIGNAL", describeSignal(WTERMSIG(status)));
    }
    ::unlink(reportHost.c_str());
    lastError_ = std::move(failure);
  }
  // The task object lives on until the next launch, so a waiter still holding
  // it can see that it was reaped.
  finished_ = std::move(task_);
  state_ = kStateIdle;
  publish();
  // Posted before any waiter returns, so that an end always comes before
  // the begin of whatever is launched next.
  znt::postNotification(recording ? kRecordEndNotification : kTaskEndNotification);
  ended_.notify_all();
}

void MySupervisor::waitForEnd(std::unique_lock<std::mutex>& lock, Task* task) {
  const auto grace = task->kind == Task::Kind::Recording ? kRecorderFinishGrace : kScriptStopGrace;
  if (!ended_.wait_for(lock, grace, [task] { return task->reaped; })) {
    signalTask(SIGKILL);
    ended_.wait(lock, [task] { return task->reaped; });
  }
}

void MySupervisor::signalTask(int signal) {
  // Only a task we started and have not reaped yet: its group id cannot have
  // been handed to anything else while its leader is unreaped.
  if (!task_ || task_->reaped || task_->pid <= 1) return;
  ::killpg(task_->pid, signal);
}

std::optional<std::string> MySupervisor::endRecording() {
  std::unique_lock lock(mutex_);
  if (!task_ || task_->kind != Task::Kind::Recording) return std::nullopt;
  Task* task = task_.get();
  const std::string path = task->name;
  task->stopRequested = true;
  signalTask(SIGCONT);  // a recorder stopped by hand still gets to finish
  signalTask(SIGINT);
  waitForEnd(lock, task);
  return path;
}

void MySupervisor::endPlaying() {
  std::unique_lock lock(mutex_);
  if (!task_ || task_->kind != Task::Kind::Script) return;
  Task* task = task_.get();
  task->stopRequested = true;
  signalTask(SIGTERM);
  signalTask(SIGCONT);  // a suspended script must run to act on SIGTERM
  waitForEnd(lock, task);
}

void MySupervisor::pausePlaying() {
  std::lock_guard lock(mutex_);
  if (state_ != kStateRunning) return;
  signalTask(SIGSTOP);
  state_ = kStateSuspended;
  publish();
}

void MySupervisor::continuePlaying() {
  std::lock_guard lock(mutex_);
  if (state_ != kStateSuspended) return;
  signalTask(SIGCONT);
  state_ = kStateRunning;
  publish();
}

void MySupervisor::sendSignalToGlobalProcessGroup(int signal) {
  std::lock_guard lock(mutex_);
  signalTask(signal);
}

void MySupervisor::joinWatcher() {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    if (task_ || !watcher_.joinable()) return;
    finished = std::move(watcher_);
  }
  finished.join();
}

void MySupervisor::publish() {
  Dictionary state{{"state", state_}, {"processGroup", task_ ? task_->pid : 0}, {"owner", ::getpid()}};
  if (task_) state.set("task", task_->name);
  if (lastError_) {
    state.set("lastError", Dictionary{{"description", lastError_->localizedDescription},
                                      {"reason", lastError_->localizedFailureReason}});
  }
  const auto data = znt::propertyListFromValue(Value(std::move(state)), znt::PropertyListFormat::Xml);
  if (data) (void)znt::writeDeviceFile(kStatePath, *data);
}

Value MySupervisor::readPublishedState() {
  auto state = znt::readDevicePropertyList(kStatePath);
  return state && state->asDictionary() ? std::move(*state) : Value();
}

std::string_view MySupervisor::stateName(MySupervisorState state) {
  switch (state) {
    case kStateRunning: return "running";
    case kStateRecording: return "recording";
    case kStateSuspended: return "suspended";
    default: return state < kStateRunning ? "idle" : "unknown";
  }
}
