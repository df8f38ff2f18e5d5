// MySupervisor: the product's script supervisor.
//
// It runs one task at a time: a script of the scripts folder in the product's
// `lua` interpreter, or a recording made by the device's `eventrecorder`. Each
// task runs in a process group of its own, so that pausing, resuming and
// stopping reach every process the task started, and nothing else.
//
//   scripts          /var/mobile/Media/7harbor/lua/scripts/NAME, NAME being
//                    relative to that folder; the selected script is the
//                    shared default "ch.zenta.defaults.selected-script"
//   recordings       eventrecorder's standard output goes to a new file
//                    rec/YYYY-MM-DD_HH-MM-SS.lua of the scripts folder
//   state            globalState(): 0 idle, 2 running, 3 recording,
//                    4 suspended (1 is never used here)
//   notifications    ".task.begin" / ".task.end" around scripts and
//                    ".record.begin" / ".record.end" around recordings
//                    (each "ch.zenta.notification." + the suffix)
//   lastError        the error of the script that ended last: the key of what
//                    went wrong ("SYNTAX_ERROR", "RUNTIME_ERROR",
//                    "UNCAUGHT_SIGNAL") and the interpreter's message
//
// A refused launch gives an error whose description is one of the keys
// "FAILED_TO_READ_SCRIPT_FILE" (no such script, or no script selected),
// "SERVICE_UNAVAILABLE" (a task is already running, or the interpreter or
// recorder cannot be run) or "INTERNAL_SERVER_ERROR" (the recording file
// cannot be made), and whose failure reason says why in a sentence.
//
// The process that launches a task owns it: it reaps the task's process on a
// thread of its own, and only it signals the task. Whatever process owns the
// task publishes its state in the device file kStatePath (a property list),
// where every process of the device can read it (`zntsim supervisor status`,
// readPublishedState()).
//
// A script task runs the interpreter with a short Lua prologue that loads the
// script, runs it, and writes what went wrong (if anything) to a report file
// the supervisor reads when the process ends. The script sees the
// supervisor's own environment with the additional variables laid over it.

#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "znt/foundation/value.h"
#include "znt/procservice/proc_queue.h"

// The supervisor's state: 0 or 1 nothing running, 2 script running,
// 3 recording, 4 script suspended.
using MySupervisorState = int;

// An error as the supervisor reports it: a key of the product's message table
// as the description, and a sentence as the failure reason.
struct MySupervisorError {
  std::string localizedDescription;
  std::string localizedFailureReason;

  friend bool operator==(const MySupervisorError&, const MySupervisorError&) = default;
};

class MySupervisor {
 public:
  static constexpr char kScriptsFolder[] = "/var/mobile/Media/7harbor/lua/scripts/";
  static constexpr char kRecordingsFolder[] = "/var/mobile/Media/7harbor/lua/scripts/rec/";
  static constexpr char kInterpreterPath[] = "/var/jb/usr/local/zentara/bin/lua";
  static constexpr char kRecorderPath[] = "/var/jb/usr/local/zentara/bin/eventrecorder";
  static constexpr char kStatePath[] = "/var/run/supervisor/state.plist";
  static constexpr char kSelectedScriptKey[] = "ch.zenta.defaults.selected-script";

  static constexpr char kTaskBeginNotification[] = "ch.zenta.notification.task.begin";
  static constexpr char kTaskEndNotification[] = "ch.zenta.notification.task.end";
  static constexpr char kRecordBeginNotification[] = "ch.zenta.notification.record.begin";
  static constexpr char kRecordEndNotification[] = "ch.zenta.notification.record.end";

  static constexpr MySupervisorState kStateIdle = 0;
  static constexpr MySupervisorState kStateRunning = 2;
  static constexpr MySupervisorState kStateRecording = 3;
  static constexpr MySupervisorState kStateSuspended = 4;

  using Environment = std::map<std::string, std::string>;

  // The process's client, made on first use and kept for the life of the
  // process.
  [[nodiscard]] static MySupervisor* sharedClient();

  // A client of its own (tests make theirs). Destroying it stops its task.
  // The supervisor's calls are virtual so that a test of a caller can stand
  // a recording double in for it.
  MySupervisor();
  virtual ~MySupervisor();
  MySupervisor(const MySupervisor&) = delete;
  MySupervisor& operator=(const MySupervisor&) = delete;

  // --- The supervisor's calls ------------------------------------------------

  [[nodiscard]] virtual MySupervisorState globalState();
  // True when no task runs and a new one may be launched.
  [[nodiscard]] virtual bool isIdle();

  // Launches a script of the scripts folder. The requirements are accepted
  // for the platform's sake; this supervisor has none to check. False, with
  // the reason in error when given, when it does not launch.
  virtual bool launchScriptWithName(std::string_view name, const Environment& additionalEnvironmentVariables,
                            const std::vector<std::string>& additionalRequirements, MySupervisorError* error);
  // The same with the selected script.
  virtual bool launchSelectedScriptWithAdditionalEnvironmentVariables(const Environment& additionalEnvironmentVariables,
                                                              const std::vector<std::string>& additionalRequirements,
                                                              MySupervisorError* error);

  // Starts eventrecorder with its output in a new file of the recordings
  // folder.
  virtual bool beginRecordingAtDefaultPathWithError(MySupervisorError* error);
  // Ends the recording (SIGINT to the recorder), waits until the recorder has
  // written its script, and returns the script's full device path; nullopt
  // when no recording runs.
  virtual std::optional<std::string> endRecording();

  // Stops the running or suspended script and waits until it has ended
  // (SIGTERM to its group, SIGKILL when it has not ended within a grace time).
  virtual void endPlaying();
  // Suspends and resumes the running script's whole process group.
  virtual void pausePlaying();
  virtual void continuePlaying();
  // Sends a signal to the running task's process group; nothing when no task
  // runs.
  virtual void sendSignalToGlobalProcessGroup(int signal);

  // The error of the script that ended last, if it failed.
  [[nodiscard]] virtual std::optional<MySupervisorError> lastError();

  // --- The stand-in's own calls (zntsim, tests) ------------------------------

  // The running task's process group, or 0.
  [[nodiscard]] pid_t taskProcessGroup();

  // The state as the owning process published it: {"state", "processGroup",
  // "task" (script name or recording path), "lastError" {"description",
  // "reason"}}; absent when nothing was published on this device.
  [[nodiscard]] static znt::Value readPublishedState();
  // The meaning of a state number ("idle", "running", "recording",
  // "suspended"), for people.
  [[nodiscard]] static std::string_view stateName(MySupervisorState state);

 private:
  struct Task;

  bool launch(std::unique_ptr<Task> task, const std::vector<std::string>& arguments, const Environment& environment,
              int outputFd, MySupervisorError* error);
  void watch(Task* task);
  // Waits until the task has been reaped, signalling it again with SIGKILL
  // when it outlives the grace time. Called with lock held.
  void waitForEnd(std::unique_lock<std::mutex>& lock, Task* task);
  void signalTask(int signal);  // lock held
  void publish();               // lock held
  void joinWatcher();           // lock not held

  ProcQueue store_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::unique_ptr<Task> task_;      // the running task, if any
  std::unique_ptr<Task> finished_;  // the task that ended last, kept for its waiters
  MySupervisorState state_ = kStateIdle;
  std::optional<MySupervisorError> lastError_;
  std::thread watcher_;  // reaps the latest task
};
