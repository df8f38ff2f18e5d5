#include "app_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "znt/foundation/files.h"
#include "znt/launchd/job_table.h"

namespace znt::appservice::internal {

namespace {

constexpr std::string_view kApplicationLabelPrefix = "UIKitApplication:";

// The app identifier of a job label: the text after the prefix up to the
// first "["; nullopt for other labels.
std::optional<std::string_view> identifierOfLabel(std::string_view label) {
  if (!label.starts_with(kApplicationLabelPrefix)) return std::nullopt;
  label.remove_prefix(kApplicationLabelPrefix.size());
  const auto bracket = label.find('[');
  if (bracket == std::string_view::npos) return std::nullopt;
  return label.substr(0, bracket);
}

bool isJobOf(const launchd::Job& job, std::string_view identifier) {
  return identifierOfLabel(job.label) == identifier;
}

// Reaps a process that has ended if it is a child of this process (the
// launching process is the app's parent); others are left to their parent.
void reapIfOurs(pid_t pid) {
  if (pid > 0) ::waitpid(pid, nullptr, WNOHANG);
}

// Whether the job's very process still runs (its id not taken by another
// since); one that has ended is reaped when it is ours.
bool running(const launchd::JobProcess& process) {
  if (launchd::isRunning(process)) return true;
  reapIfOurs(process.pid);
  return false;
}

bool running(pid_t pid) {
  if (launchd::runningProcess(pid)) return true;
  reapIfOurs(pid);
  return false;
}

// Whether the process has set up its termination signals (caught or
// ignored): the app program's sign that it has finished launching.
bool handlesTermination(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");  // the machine's process table
  std::string line;
  const unsigned long long bit = 1ull << (SIGTERM - 1);
  while (std::getline(status, line)) {
    if (!line.starts_with("SigIgn:") && !line.starts_with("SigCgt:")) continue;
    if (std::strtoull(line.c_str() + 7, nullptr, 16) & bit) return true;
  }
  return false;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

std::string newAppJobLabel(std::string_view identifier) {
  static thread_local std::mt19937 random{std::random_device{}()};
  char tag[8];
  std::snprintf(tag, sizeof tag, "%04x", static_cast<unsigned>(random() & 0xffff));
  return std::string(kApplicationLabelPrefix) + std::string(identifier) + "[" + tag + "][rb-legacy]";
}

std::optional<pid_t> runningAppProcess(std::string_view identifier) {
  const auto jobs = launchd::loadJobs();
  if (!jobs) return std::nullopt;
  for (const auto& job : *jobs) {
    if (isJobOf(job, identifier) && job.process && running(*job.process)) return job.process->pid;
  }
  return std::nullopt;
}

std::vector<std::string> runningAppIdentifiers() {
  std::vector<std::string> identifiers;
  const auto jobs = launchd::loadJobs();
  if (!jobs) return identifiers;
  for (const auto& job : *jobs) {
    const auto identifier = identifierOfLabel(job.label);
    if (identifier && job.process && running(*job.process)) identifiers.emplace_back(*identifier);
  }
  return identifiers;
}

std::optional<pid_t> launchApp(const InstalledBundle& bundle, std::string* error) {
  const std::string executable = infoText(bundle.info, "CFBundleExecutable");
  if (executable.empty() || executable.find('/') != std::string::npos) {
    if (error) *error = bundle.identifier + " has no executable";
    return std::nullopt;
  }
  std::vector<std::string> arguments{bundle.bundlePath + "/" + executable};
  if (const Value* stubborn = bundle.info.find(Value(kIgnoresTerminationKey)); stubborn && stubborn->asBoolean() &&
                                                                               *stubborn->asBoolean()) {
    arguments.emplace_back(kIgnoreTerminationArgument);
  }

  pid_t pid = -1;
  bool started = false;
  std::string why;
  const bool saved = launchd::updateJobs([&](std::vector<launchd::Job>& jobs) {
    // One job per app: a running one is the app; ended ones go.
    for (auto job = jobs.begin(); job != jobs.end();) {
      if (!isJobOf(*job, bundle.identifier)) {
        ++job;
      } else if (job->process && running(*job->process)) {
        pid = job->process->pid;
        return;
      } else {
        job = jobs.erase(job);
      }
    }
    const auto process = launchd::startJobProcess(arguments);
    if (!process) {
      why = "cannot start " + arguments[0] + ": " + std::strerror(errno);
      return;
    }
    pid = process->pid;
    started = true;
    jobs.push_back(launchd::Job{newAppJobLabel(bundle.identifier), *process, 0, arguments});
  });
  if (!saved) {
    if (error) *error = "cannot use launchd's job table: " + std::string(std::strerror(errno));
    if (started) {
      ::kill(pid, SIGKILL);  // our own child, just started and not recorded
      ::waitpid(pid, nullptr, 0);
    }
    return std::nullopt;
  }
  if (pid < 0) {
    if (error) *error = why;
    return std::nullopt;
  }
  if (!started) return pid;
  const bool ready = waitFor([pid] { return handlesTermination(pid) || !running(pid); }, kLaunchTimeLimit);
  if (!ready || !running(pid)) {
    if (error) *error = bundle.identifier + (ready ? " ended as it was launched" : " did not finish launching");
    return std::nullopt;
  }
  return pid;
}

bool terminateApp(std::string_view identifier, int signal, bool wait) {
  const auto jobs = launchd::loadJobs();
  if (!jobs) return false;
  std::optional<launchd::Job> target;
  for (const auto& job : *jobs) {
    if (isJobOf(job, identifier) && job.process && running(*job.process)) target = job;
  }
  if (!target) return true;
  const launchd::JobProcess process = *target->process;

  // launchd's signal routine reaches the job's process only while it is
  // still the job's. The table keeps the job until the process has really
  // ended, so that an app that ignores the request still shows as running.
  launchd::Job request = *target;
  const int sent = launchd::signalJob(request, signal);
  if (sent != 0) return sent == ESRCH;  // ended meanwhile: nothing left to stop
  if (!wait) return true;
  if (!waitFor([&process] { return !running(process); }, kTerminationTimeLimit)) return false;
  return launchd::updateJobs([&](std::vector<launchd::Job>& table) {
    std::erase_if(table, [&](const launchd::Job& job) { return job.label == target->label && job.process == process; });
  });
}

std::string frontmostApp() {
  // "<identifier>\n<pid>"
  const auto text = readDeviceFile(kFrontmostAppPath);
  if (!text) return {};
  const auto newline = text->rfind('\n');
  if (newline == std::string::npos) return {};
  const std::string identifier = text->substr(0, newline);
  const long long noted = std::strtoll(text->c_str() + newline + 1, nullptr, 10);
  const auto process = runningAppProcess(identifier);
  return process && *process == noted ? identifier : std::string();
}

bool setFrontmostApp(std::string_view identifier, pid_t process) {
  return writeDeviceFile(kFrontmostAppPath, std::string(identifier) + "\n" + std::to_string(process));
}

}  // namespace znt::appservice::internal
