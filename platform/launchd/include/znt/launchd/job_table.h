// The simulated device's launchd job table.
//
// launchd itself does not run here. Its jobs are records in one device file,
// "/var/run/launchd/jobs.plist": a property-list dictionary from label to
// {"Label", "PID" while the job's process runs, "LastExitStatus",
// "ProgramArguments" when launchd can start the job, and for the device's own
// daemons "KeepAlive" and "Restarts"}. launch_msg(),
// `launchctl` and `zntsim job` all read and change that file, so separate
// processes see one table. Changes are made under an exclusive lock on
// "/var/run/launchd/jobs.lock" and saved by an atomic rename; readers need no
// lock.
//
// The table records; it does not supervise. A recorded PID stays until
// launchd is asked to stop or restart the job, even when the process has
// ended on its own, just as a real table can lag behind a process that has
// just died. A missing table file is an empty table.
//
// So a recorded PID may by now name another process, and these tools run as
// root. Every signal meant for a job goes through signalJob(), which sends it
// only when the PID is above 0 and its process is still the job's: the one
// that started at the time recorded with the job ("ProcessStartTime", from
// /proc/PID/stat) and that has not ended. A zombie has ended: on these
// machines the first process does not always reap orphans, so a job's
// process can linger in that state. The signal goes through a pidfd opened
// before the check, so the process checked is the process signalled.
//
// KeepAlive jobs are the system's daemons, which launchd keeps running: a
// kill or a forced kickstart ends the instance and launchd starts the next one
// at once, counting the restart. The simulated device keeps these daemons as
// records without a process of their own (they have nothing to do here), so
// killing one only counts the restart; one that has a program is started
// again.
//
// Job processes are started in their own session (their own process group),
// with standard input, output and error on /dev/null, so that they outlive
// whoever asked for them and hold none of the asker's pipes.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace znt::launchd {

inline constexpr char kJobTablePath[] = "/var/run/launchd/jobs.plist";
inline constexpr char kJobTableLockPath[] = "/var/run/launchd/jobs.lock";

// One process as the table knows it: its id, and when it started, which tells
// it apart from any later process given the same id.
struct JobProcess {
  pid_t pid = 0;                // above 0
  std::uint64_t startTime = 0;  // clock ticks after boot; 0 when unknown, which no process matches

  friend bool operator==(const JobProcess&, const JobProcess&) = default;
};

struct Job {
  std::string label;
  std::optional<JobProcess> process;          // while it runs
  int lastExitStatus = 0;                     // as launchctl list shows it: -N after signal N
  std::vector<std::string> programArguments;  // empty: launchd cannot start it itself
  bool keepAlive = false;                     // a system daemon that launchd keeps running
  int restarts = 0;                           // KeepAlive jobs: how often launchd started it again

  friend bool operator==(const Job&, const Job&) = default;
};

// The jobs in table order; nullopt when the table cannot be read (errno says
// why; EINVAL for a file that is not a job table).
[[nodiscard]] std::optional<std::vector<Job>> loadJobs();

// Reads the table under its lock, lets change edit it, and saves it. False
// when the table cannot be read, locked or written (errno says why); change
// is then not called, or its edit is not saved.
[[nodiscard]] bool updateJobs(const std::function<void(std::vector<Job>&)>& change);

// The job with this label, or null.
[[nodiscard]] Job* findJob(std::vector<Job>& jobs, std::string_view label);

// Starts a job's program in its own session. An absolute program path is a
// device path; a bare name is looked up on PATH. The process started, or
// nullopt with errno set (the exec's own error when the program could not be
// run).
[[nodiscard]] std::optional<JobProcess> startJobProcess(const std::vector<std::string>& arguments);

// The process that has this id now and has not ended, with its start time;
// nullopt for an id of 0 or below, an id no process has, and a process that
// has ended (a zombie).
[[nodiscard]] std::optional<JobProcess> runningProcess(pid_t pid);

// Whether this very process still runs: its id names a process that has not
// ended and that started when it did.
[[nodiscard]] bool isRunning(const JobProcess& process);

// Sends a signal to the job's process when it still runs (see above): 0 when
// sent. When the job has no process that runs, nothing is sent, the record
// forgets its process (launchd would know it has ended) and the result is
// ESRCH; otherwise the error of sending.
[[nodiscard]] int signalJob(Job& job, int signal);

// Stops a job as launchd does: signalJob(), then the job is marked as not
// running, its last status -signal when the signal was sent. The result is
// signalJob()'s.
int stopJob(Job& job, int signal);

// Ends a KeepAlive job's instance with the signal, as a kill or a forced
// kickstart does, and starts the next one: the job's program when it has one
// (the process before is then awaited for up to a second), else nothing. The
// restart is counted either way. False with errno when the program cannot be
// started again (the job is then not running).
bool restartKeepAliveJob(Job& job, int signal);

// What stopAllJobs() did: the labels of the jobs whose process it ended, and
// of those whose process still ran after SIGKILL.
struct StopAllResult {
  std::vector<std::string> stopped;
  std::vector<std::string> stillRunning;
};

// Stops every job of the device whose process still runs, as a device is shut
// down before its root is removed: SIGTERM through stopJob(), then, for a
// process still running after the grace, SIGKILL with signalJob()'s checks
// (its last status then -9), awaited for up to another grace. No job is started
// again, KeepAlive or not. A process that is this caller's own child is
// reaped once it has ended. Jobs without a running process are left as they
// are, and a table without a running process is not rewritten. nullopt with
// errno when the table cannot be read or saved.
[[nodiscard]] std::optional<StopAllResult> stopAllJobs(std::chrono::milliseconds grace);

}  // namespace znt::launchd
