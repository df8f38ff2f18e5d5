// zntsim job ...: the device's launchd job table.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "command.h"
#include "znt/launchd/job_table.h"

namespace znt::sim {

namespace {

using launchd::Job;

int tableError(std::string_view what) {
  std::cerr << "zntsim: " << what << ": cannot use the job table: " << std::strerror(errno) << "\n";
  return 1;
}

std::optional<pid_t> parsePid(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || value <= 0 || value > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

int jobAdd(std::span<const std::string> args) {
  if (args.empty() || args[0].empty() || args[0].starts_with('-')) return usageError("job add: which label?");
  Job job;
  job.label = args[0];
  if (args.size() >= 2 && args[1] == "--pid") {
    if (args.size() != 3) return usageError("job add: --pid takes one process id");
    const auto pid = parsePid(args[2]);
    if (!pid) return usageError("job add: '" + args[2] + "' is not a process id");
    // Recorded with its start time, so that the job is never mistaken for a
    // later process given the same id.
    job.process = launchd::runningProcess(*pid);
    if (!job.process) {
      std::cerr << "zntsim: job add: no running process " << *pid << "\n";
      return 1;
    }
  } else if (args.size() >= 2 && args[1] == "--") {
    if (args.size() == 2) return usageError("job add: which command after '--'?");
    job.programArguments.assign(args.begin() + 2, args.end());
  } else if (args.size() != 1) {
    return usageError("job add: unknown argument '" + args[1] + "'");
  }

  int result = 0;
  const bool saved = launchd::updateJobs([&](std::vector<Job>& jobs) {
    if (launchd::findJob(jobs, job.label)) {
      std::cerr << "zntsim: job add: " << job.label << " is already in the table\n";
      result = 1;
      return;
    }
    if (!job.programArguments.empty()) {
      const auto started = launchd::startJobProcess(job.programArguments);
      if (!started) {
        std::cerr << "zntsim: job add: cannot start " << job.programArguments[0] << ": " << std::strerror(errno)
                  << "\n";
        result = 1;
        return;
      }
      job.process = *started;
    }
    jobs.push_back(job);
  });
  if (!saved) return tableError("job add");
  if (result == 0 && job.process) std::cout << job.process->pid << "\n";
  return result;
}

int jobRemove(std::span<const std::string> args) {
  if (args.size() != 1 || looksLikeOption(args[0])) return usageError("job remove: which label?");
  bool found = false;
  const bool saved = launchd::updateJobs([&](std::vector<Job>& jobs) {
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
      if (it->label != args[0]) continue;
      found = true;
      (void)launchd::stopJob(*it, SIGTERM);  // only a process that is still the job's
      jobs.erase(it);
      return;
    }
  });
  if (!saved) return tableError("job remove");
  if (!found) {
    return lacking("job remove", "no job " + args[0] + " on this device", "zntsim job list shows the jobs");
  }
  return 0;
}

// Shuts the device's jobs down before its root is removed: whatever still
// runs gets SIGTERM, and SIGKILL after a grace. Each job stopped is printed;
// one whose process still runs after that is an error.
int jobStopAll(std::span<const std::string> args) {
  if (!args.empty()) return usageError("job stop-all takes no arguments");
  const auto result = launchd::stopAllJobs(std::chrono::seconds(2));
  if (!result) return tableError("job stop-all");
  for (const auto& label : result->stopped) std::cout << label << "\n";
  for (const auto& label : result->stillRunning) {
    std::cerr << "zntsim: job stop-all: " << label << " still runs after SIGKILL\n";
  }
  return result->stillRunning.empty() ? 0 : 1;
}

int jobList(std::span<const std::string> args) {
  if (!args.empty()) return usageError("job list takes no arguments");
  const auto jobs = launchd::loadJobs();
  if (!jobs) return tableError("job list");
  // RESTARTS counts how often launchd started a system daemon again ("-" for
  // other jobs, which it does not keep alive).
  std::cout << "LABEL\tPID\tSTATUS\tRESTARTS\tCOMMAND\n";
  for (const Job& job : *jobs) {
    std::cout << job.label << "\t" << (job.process ? std::to_string(job.process->pid) : "-") << "\t"
              << job.lastExitStatus << "\t" << (job.keepAlive ? std::to_string(job.restarts) : "-") << "\t";
    for (std::size_t i = 0; i < job.programArguments.size(); ++i) {
      std::cout << (i ? " " : "") << job.programArguments[i];
    }
    std::cout << "\n";
  }
  return 0;
}

}  // namespace

std::vector<Command> jobCommands() {
  return {
      {{"job", "add"}, "LABEL [--pid PID | -- COMMAND...]",
       "Adds a launchd job: an outside process that runs, or a command started now in its own process group "
       "(prints the process id).",
       jobAdd},
      {{"job", "remove"}, "LABEL", "Stops a launchd job (SIGTERM) and removes it from the table.", jobRemove},
      {{"job", "stop-all"}, "",
       "Stops every launchd job that runs (SIGTERM, then SIGKILL after 2 seconds), as the device shuts down; "
       "prints the labels stopped. Fails when a process outlives SIGKILL.",
       jobStopAll},
      {{"job", "list"}, "", "Lists the launchd jobs: label, process id, last status, restarts of system daemons, command.", jobList},
  };
}

}  // namespace znt::sim
