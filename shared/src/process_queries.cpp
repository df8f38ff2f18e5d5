#include "znt/shared/process_queries.h"

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
// GCC 12 reports a false "may be used uninitialized" inside <regex> when
// optimising; the library's code is not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "znt/launchd/launch.h"
#include "znt/shared/shell_runner.h"

namespace {

using znt::JobVisitor;

constexpr std::string_view kApplicationPrefix = "UIKitApplication:";
constexpr std::string_view kAppleDomain = "com.apple.";

// The label of a job entry: null unless the entry is a dictionary with a
// string "Label".
const char* labelOfJob(launch_data_t job) {
  if (!job || launch_data_get_type(job) != LAUNCH_DATA_DICTIONARY) return nullptr;
  const launch_data_t label = launch_data_dict_lookup(job, LAUNCH_JOBKEY_LABEL);
  if (!label || launch_data_get_type(label) != LAUNCH_DATA_STRING) return nullptr;
  return launch_data_get_string(label);
}

// The job's "PID" when it is an integer that names one process. A value of 0
// or below would make a signal reach a whole process group, so it names none.
std::optional<pid_t> processOfJob(launch_data_t job) {
  const launch_data_t pid = launch_data_dict_lookup(job, LAUNCH_JOBKEY_PID);
  if (!pid || launch_data_get_type(pid) != LAUNCH_DATA_INTEGER) return std::nullopt;
  const long long value = launch_data_get_integer(pid);
  if (value <= 0 || value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

bool processExists(pid_t pid) { return ::kill(pid, 0) == 0; }

// Asks launchd to stop the job; the reply says nothing the caller needs. A
// request that cannot be built is not sent.
void requestStop(const char* label) {
  const launch_data_t request = launch_data_alloc(LAUNCH_DATA_DICTIONARY);
  if (!request) return;
  const launch_data_t value = launch_data_new_string(label);
  if (value && launch_data_dict_insert(request, value, LAUNCH_KEY_STOPJOB)) {
    if (const launch_data_t reply = launch_msg(request)) launch_data_free(reply);
  } else if (value) {
    launch_data_free(value);
  }
  launch_data_free(request);
}

// Sends "GetJobs" and calls the visitor once per job. Without a table (no
// reply, or one that is not a dictionary) nothing is visited.
void visitJobs(const JobVisitor& visitor) {
  const launch_data_t request = launch_data_new_string(LAUNCH_KEY_GETJOBS);
  if (!request) return;
  const launch_data_t jobs = launch_msg(request);
  launch_data_free(request);
  if (!jobs) return;
  if (launch_data_get_type(jobs) == LAUNCH_DATA_DICTIONARY) {
    launch_data_dict_iterate(
        jobs, [](launch_data_t job, const char* key, void* visitor) { JobVisitor::invoke(visitor, key, job); },
        visitor.abstract());
  }
  launch_data_free(jobs);
}

// A malloc'ed copy of ids with a 0 after them; null when memory runs out.
pid_t* processIDList(const std::vector<pid_t>& ids) {
  auto* list = static_cast<pid_t*>(std::malloc((ids.size() + 1) * sizeof(pid_t)));
  if (!list) return nullptr;
  std::copy(ids.begin(), ids.end(), list);
  list[ids.size()] = 0;
  return list;
}

// The identifier of an app job that passes the include-Apple rule.
std::optional<std::string_view> listedApplication(const char* label, bool includeApple) {
  const auto identifier = znt::internal::applicationIdentifierOfLabel(label);
  if (!identifier || (!includeApple && znt::internal::isAppleIdentifier(*identifier))) return std::nullopt;
  return identifier;
}

// Text taken literally inside an ECMAScript regular expression.
std::string regexLiteral(std::string_view text) {
  std::string literal;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) literal += '\\';
    literal += c;
  }
  return literal;
}

// The leading integer of a line as the platform reads one: blanks skipped,
// an optional sign, digits up to the first other character; 0 when there is
// none; saturated at the ends of the int range.
int integerValue(const std::string& line) {
  errno = 0;
  const long long value = std::strtoll(line.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::mutex launchdListMutex;
std::string launchdList;  // guarded by launchdListMutex

// A service line of "launchctl list": PID, status, and a label containing the
// text. Lines of services without a process ("-") never match. Compiled once
// per label: scripts look the same services up again and again.
const std::regex& serviceLinePattern(const std::string& label) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<const std::regex>> compiled;  // guarded by mutex
  constexpr std::size_t kKept = 64;
  std::lock_guard lock(mutex);
  auto found = compiled.find(label);
  if (found == compiled.end()) {
    if (compiled.size() >= kKept) compiled.clear();
    auto pattern = std::make_unique<const std::regex>("^(\\d+)\\s*([\\d|\\-]+)\\s*\\S*(" + regexLiteral(label) + ")\\S*$",
                                                      std::regex::ECMAScript | std::regex::multiline);
    found = compiled.emplace(label, std::move(pattern)).first;
  }
  return *found->second;
}

}  // namespace

namespace znt::internal {

void forgetLaunchdList() {
  std::lock_guard lock(launchdListMutex);
  launchdList.clear();
}

bool isApplicationLabel(std::string_view label) { return label.starts_with(kApplicationPrefix); }

std::optional<std::string_view> applicationIdentifierOfLabel(std::string_view label) {
  if (!isApplicationLabel(label)) return std::nullopt;
  const std::string_view rest = label.substr(kApplicationPrefix.size());
  const auto bracket = rest.find('[');
  if (bracket == std::string_view::npos) return std::nullopt;
  return rest.substr(0, bracket);
}

bool isAppleIdentifier(std::string_view identifier) {
  const std::size_t n = std::min(identifier.size(), kAppleDomain.size());
  return identifier.substr(0, n) == kAppleDomain.substr(0, n);
}

}  // namespace znt::internal

pid_t TFProcessIDOfApplicationXPC(const char* identifier, bool stop) {
  if (!identifier) return 0;
  const std::string_view wanted = identifier;
  pid_t result = 0;
  const JobVisitor visitor([&](const char*, _launch_data* job) {
    if (result != 0) return;
    const char* label = labelOfJob(job);
    if (!label) return;
    if (znt::internal::isApplicationLabel(label)) {
      const auto application = znt::internal::applicationIdentifierOfLabel(label);
      if (!application || *application != wanted) return;
    } else if (wanted != label) {
      return;
    }
    const auto pid = processOfJob(job);
    if (!pid) return;
    result = *pid;
    if (stop && processExists(*pid)) requestStop(label);
  });
  visitJobs(visitor);
  return result;
}

std::vector<std::string> TFCopyRunningUIKitApplications(bool includeApple, pid_t** processIDs) {
  std::vector<std::string> identifiers;
  std::vector<pid_t> ids;  // parallel to identifiers
  const JobVisitor visitor([&](const char*, _launch_data* job) {
    const char* label = labelOfJob(job);
    if (!label) return;
    const auto identifier = listedApplication(label, includeApple);
    if (!identifier) return;
    const auto pid = processOfJob(job);
    if (!pid || !processExists(*pid)) return;
    ids.push_back(*pid);
    identifiers.emplace_back(*identifier);
  });
  visitJobs(visitor);
  pid_t* list = processIDList(ids);
  if (processIDs) {
    *processIDs = list;
  } else {
    std::free(list);
  }
  return identifiers;
}

void TFStopRunningUIKitApplications(bool includeApple) {
  const JobVisitor visitor([&](const char*, _launch_data* job) {
    const char* label = labelOfJob(job);
    if (!label || !listedApplication(label, includeApple)) return;
    const auto pid = processOfJob(job);
    if (!pid || !processExists(*pid)) return;
    requestStop(label);
  });
  visitJobs(visitor);
}

pid_t TFProcessIDOfLaunchdLabel(const char* label, bool refresh, bool kill) {
  std::string list;
  {
    std::lock_guard lock(launchdListMutex);
    list = launchdList;
  }
  // launchctl runs without the lock, so that other threads read the kept
  // list meanwhile; the last list read wins.
  if (refresh || list.empty()) {
    const std::string command = znt::internal::devicePathAsShellWord("/sbin/launchctl") + " list";
    int status = -1;
    const auto output = TFRunCommandCapturingOutput(command.c_str(), &status);
    std::lock_guard lock(launchdListMutex);
    if (output && status == 0) launchdList = output->standardOutput;
    list = launchdList;
  }
  if (!label) return 0;
  std::smatch match;
  if (!std::regex_search(list, match, serviceLinePattern(label))) return 0;
  const pid_t pid = integerValue(match[1].str());
  if (pid > 0 && kill) ::kill(pid, SIGKILL);
  return pid;
}

int TFProcessIDsMatchingCommand(const char* pattern, bool kill, pid_t** processIDs) {
  if (!pattern) return 0;
  // "-e" makes the pattern a pattern even when it begins with "-": read as
  // grep's options, "-e." would match every line, and with kill set every
  // process listed would be killed.
  const std::string command = "ps -ewwo 'uid,gid,pid,command' | grep -e '" + TFEscapeSingleQuotes(pattern) +
                              "' | tr -s ' ' | cut -d' ' -f4";
  int status = -1;
  pid_t shell = -1;
  const auto output = znt::internal::runCommandCapturingOutput(command.c_str(), &status, 0, &shell);
  if (!output || status != 0) return 0;

  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= output->standardOutput.size();) {
    auto end = output->standardOutput.find('\n', start);
    if (end == std::string::npos) end = output->standardOutput.size();
    if (end > start) lines.push_back(output->standardOutput.substr(start, end - start));
    start = end + 1;
  }
  if (!lines.empty()) lines.pop_back();  // grep's own line

  // The query's own shell, and the pipeline's processes that ps saw before
  // they became ps, grep, tr and cut, match too: they have ended and been
  // reaped by now, so ids whose process is gone are left out.
  std::vector<pid_t> found;
  for (const std::string& line : lines) {
    const pid_t pid = integerValue(line);
    if (pid <= 0 || pid == shell || (!processExists(pid) && errno == ESRCH)) continue;
    found.push_back(pid);
    if (kill) ::kill(pid, SIGKILL);
  }
  if (processIDs) *processIDs = processIDList(found);
  return static_cast<int>(found.size());
}
