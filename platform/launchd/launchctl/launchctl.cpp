// launchctl for the simulated device: the job table's command-line face.
//
//   launchctl list                           PID, Status and Label of every job
//   launchctl kill SIGNAL system/LABEL       sends SIGNAL (a name such as SIGTERM
//                                            or TERM, or a number) to the job
//   launchctl kickstart [-kp] system/LABEL   starts the job unless it runs;
//                                            -k kills a running instance first
//                                            (SIGKILL), -p prints the job's PID
//
// Exit statuses and messages follow the real tool: 0 on success; 64 and a
// usage line for a command line that makes no sense; 113 with
// 'Could not find service "LABEL" in domain for system' for an unknown label;
// otherwise the error number of what failed, with its text. Only the system
// domain exists here.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "znt/launchd/job_table.h"

namespace {

using znt::launchd::Job;
using znt::launchd::JobProcess;

constexpr int kUsageError = 64;          // EX_USAGE
constexpr int kServiceNotFound = 113;    // launchd's "Could not find specified service"

int usage(std::string_view line) {
  std::cerr << "Usage: launchctl " << line << "\n";
  return kUsageError;
}

int notFound(std::string_view label) {
  std::cerr << "Could not find service \"" << label << "\" in domain for system\n";
  return kServiceNotFound;
}

int failed(std::string_view what, std::string_view target, int error) {
  std::cerr << "Could not " << what << " service \"" << target << "\": " << error << ": " << std::strerror(error)
            << "\n";
  return error;
}

int tableUnavailable() {
  const int error = errno;
  std::cerr << "launchctl: cannot use the job table: " << std::strerror(error) << "\n";
  return error ? error : 1;
}

// "system/LABEL" -> LABEL.
std::optional<std::string> labelOfTarget(std::string_view target) {
  constexpr std::string_view kSystem = "system/";
  if (!target.starts_with(kSystem) || target.size() == kSystem.size()) return std::nullopt;
  return std::string(target.substr(kSystem.size()));
}

std::optional<int> parseSignal(std::string_view text) {
  static constexpr struct {
    const char* name;
    int number;
  } kSignals[] = {
      {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ABRT", SIGABRT}, {"KILL", SIGKILL},
      {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"STOP", SIGSTOP},
      {"CONT", SIGCONT}, {"TSTP", SIGTSTP}, {"WINCH", SIGWINCH},
  };
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    const long number = std::strtol(std::string(text).c_str(), nullptr, 10);
    if (number >= 0 && number < NSIG) return static_cast<int>(number);
    return std::nullopt;
  }
  if (text.starts_with("SIG")) text.remove_prefix(3);
  for (const auto& signal : kSignals) {
    if (text == signal.name) return signal.number;
  }
  return std::nullopt;
}

int list(const std::vector<std::string>& args) {
  if (!args.empty()) return usage("list");
  const auto jobs = znt::launchd::loadJobs();
  if (!jobs) return tableUnavailable();
  std::cout << "PID\tStatus\tLabel\n";
  for (const Job& job : *jobs) {
    std::cout << (job.process ? std::to_string(job.process->pid) : "-") << "\t" << job.lastExitStatus << "\t" << job.label
              << "\n";
  }
  return 0;
}

int kill(const std::vector<std::string>& args) {
  constexpr std::string_view kUsage = "kill <signal-name|signal-number> <service-target>";
  if (args.size() != 2) return usage(kUsage);
  const auto signal = parseSignal(args[0]);
  if (!signal) {
    std::cerr << "Unrecognized signal name: " << args[0] << "\n";
    return usage(kUsage);
  }
  const auto label = labelOfTarget(args[1]);
  if (!label) return usage(kUsage);
  int result = 0;
  const bool saved = znt::launchd::updateJobs([&](std::vector<Job>& jobs) {
    Job* job = znt::launchd::findJob(jobs, *label);
    if (!job) {
      result = notFound(*label);
    } else if (job->keepAlive) {
      if (!znt::launchd::restartKeepAliveJob(*job, *signal)) result = failed("kill", args[1], errno);
    } else if (const int error = znt::launchd::signalJob(*job, *signal); error != 0) {
      result = failed("kill", args[1], error);
    }
  });
  return saved ? result : tableUnavailable();
}

// Waits up to a second for a killed process to be gone.
void awaitEnd(const JobProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (znt::launchd::isRunning(process) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int kickstart(const std::vector<std::string>& args) {
  constexpr std::string_view kUsage = "kickstart [-kp] <service-target>";
  bool kill = false, printPid = false;
  std::optional<std::string> target;
  for (const std::string& arg : args) {
    if (arg.size() > 1 && arg[0] == '-') {
      for (const char flag : std::string_view(arg).substr(1)) {
        if (flag == 'k') {
          kill = true;
        } else if (flag == 'p') {
          printPid = true;
        } else {
          return usage(kUsage);
        }
      }
    } else if (!target) {
      target = arg;
    } else {
      return usage(kUsage);
    }
  }
  if (!target) return usage(kUsage);
  const auto label = labelOfTarget(*target);
  if (!label) return usage(kUsage);

  int result = 0;
  std::optional<pid_t> running;
  const bool saved = znt::launchd::updateJobs([&](std::vector<Job>& jobs) {
    Job* job = znt::launchd::findJob(jobs, *label);
    if (!job) {
      result = notFound(*label);
      return;
    }
    // A forced kickstart of a daemon launchd keeps alive is a restart; one
    // without a program of its own is always running.
    if (job->keepAlive && (kill || job->programArguments.empty())) {
      if (kill && !znt::launchd::restartKeepAliveJob(*job, SIGKILL)) {
        result = failed("kickstart", *target, errno);
        return;
      }
      if (job->process) running = job->process->pid;
      return;
    }
    if (job->process && !znt::launchd::isRunning(*job->process)) job->process.reset();
    if (job->process && kill) {
      const JobProcess old = *job->process;
      (void)znt::launchd::stopJob(*job, SIGKILL);
      awaitEnd(old);
    }
    if (!job->process) {
      if (job->programArguments.empty()) {
        result = failed("kickstart", *target, ENOENT);  // nothing launchd could start
        return;
      }
      const auto started = znt::launchd::startJobProcess(job->programArguments);
      if (!started) {
        result = failed("kickstart", *target, errno);
        return;
      }
      job->process = *started;
    }
    running = job->process->pid;
  });
  if (!saved) return tableUnavailable();
  if (result == 0 && printPid && running) std::cout << *running << "\n";
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("<subcommand> ...");
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "list") return list(args);
  if (command == "kill") return kill(args);
  if (command == "kickstart") return kickstart(args);
  std::cerr << "Unrecognized subcommand: " << command << "\n";
  return usage("<subcommand> ...");
}
