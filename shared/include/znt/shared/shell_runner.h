// Running shell commands: their wait status, or their captured output.
//
// Every command runs as `/bin/bash -c COMMAND`, the shell found under the
// jailbreak root (TFJailbreakRootPath) and then under the device root. The
// shell's path is worked out on each call: that costs a file test against
// the milliseconds of a spawn, and keeps following the device root and the
// jailbreak marker when they change.
//
// Results. A wait status is the raw word waitpid gives (exit code in the upper
// byte, signal number in the low seven bits): exit code 1 gives 256, a SIGKILL
// gives 9, and 0 alone means success. Negative values are failures of the
// runner itself, never statuses:
//   -1  no argument vector, or no place for the process id
//   -2  the child's descriptor actions or the child could not be set up or
//       started; errno holds the reason
//   -3  waiting for the child failed
//   -4  a pipe could not be created
//   -6  a read end could not be closed
//   -7  a read end could not be made non-blocking
// A command that fails inside the shell is no runner failure: its status is
// returned as it is.
//
// Captured output is standard output and standard error, each decoded as
// UTF-8; a stream that is not valid UTF-8 comes back as the empty text. The
// two streams are read at the same time, each on its own reader thread, so a
// command that fills one pipe while writing the other never stalls. The
// reader threads are the runner's two serial reader queues and carry their
// names (see internal::currentReaderQueueName).
//
// Every call blocks until the command has ended (with a time limit: until the
// signal sequence is complete) and leaves no descriptor open and no child
// unreaped behind it.
//
// Descriptors: a read end of 0 or below counts as "none" where a read end is
// taken (TFCloseAndWait), as the callers of this family have always passed it.
// So the capturing runners give up when a new read end is descriptor 0 (a
// process whose standard input is closed): they close both read ends, kill
// and reap the child, and return nothing, as for a child that cannot start.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Standard output and standard error of a finished command.
struct TFCapturedOutput {
  std::string standardOutput;
  std::string standardError;

  friend bool operator==(const TFCapturedOutput&, const TFCapturedOutput&) = default;
};

// Runs the command with the caller's standard streams and environment; returns
// its wait status, or -2 or -3. A null command cannot be started: -2, with
// errno EINVAL.
[[nodiscard]] int TFRunCommand(const char* command);

// Starts argv[0] (a device path, resolved under the device root) with argv and
// the current environment, its standard output and standard error going to two
// new pipes whose non-blocking read ends it stores in the outputs. Returns the
// process id, or -1, -2, -4 or -7. A read end whose output is null is closed at
// once (the child's writes to that stream then fail). On -7 the child has
// already started: it is killed and reaped before returning, since the caller
// gets no process id to wait for.
[[nodiscard]] pid_t TFSpawnWithPipes(char* const argv[], pid_t* pid, int* standardOutput, int* standardError);

// Closes the read ends given (those of 1 or more) and waits for the child.
// Returns its wait status, or -3 or -6 (then the child is not waited for).
[[nodiscard]] int TFCloseAndWait(pid_t pid, int standardOutput, int standardError);

// Runs argv and captures both streams; stores the wait status (or a negative
// runner result) in status when given. Nothing when the child cannot be
// started; status is then left as it was.
[[nodiscard]] std::optional<TFCapturedOutput> TFCaptureOutput(char* const argv[], int* status);

// As TFCaptureOutput, with a limit of timeLimit seconds. The command gets
// timeLimit - 1 seconds (1 second when the limit is 1), then SIGTERM and, for
// limits above 1, one more second; then the readers are shut down and the
// command gets SIGKILL. A limit of 0 or less waits without limit. Output
// written before the end is returned.
[[nodiscard]] std::optional<TFCapturedOutput> TFCaptureOutputWithTimeout(char* const argv[], int* status,
                                                                       int timeLimit);

// TFCaptureOutput of the shell running command.
[[nodiscard]] std::optional<TFCapturedOutput> TFRunCommandCapturingOutput(const char* command, int* status);

// TFCaptureOutputWithTimeout of the shell running command.
[[nodiscard]] std::optional<TFCapturedOutput> TFRunCommandCapturingOutputWithTimeout(const char* command,
                                                                                   int* status, int timeLimit);

// The text with every ' replaced by '\'' , for placing outside text between
// single quotes in a command: "it's" becomes "it'\''s". The caller writes the
// surrounding quotes.
[[nodiscard]] std::string TFEscapeSingleQuotes(std::string_view text);

// Changes the owner of a device path and then, if that worked, its mode.
// True when both changes succeeded.
[[nodiscard]] bool TFSetOwnerAndMode(const char* path, uid_t user, gid_t group, mode_t mode);

// True when the device path can be examined (stat succeeds).
[[nodiscard]] bool TFPathExists(const char* path);

// True when the device path exists; otherwise creates the directory (its
// missing parents too when createIntermediates is set) owned by the mobile
// user and group, 501:501, and returns whether that worked.
[[nodiscard]] bool TFCreateMobileDirectory(const char* path, bool createIntermediates);

namespace znt::internal {

// The full name of the runner's reader queue that the calling thread is, or
// null on any other thread. Thread names are cut to the system's 15
// characters ("run.data.stdout"); this keeps the whole name for diagnostics.
[[nodiscard]] const char* currentReaderQueueName();

// The device path of the shell that runs commands: "/bin/bash" under the
// jailbreak root.
[[nodiscard]] std::string shellDevicePath();

// TFRunCommandCapturingOutput(WithTimeout) that also reports the shell's
// process id, for callers that must tell the shell apart from what it ran.
[[nodiscard]] std::optional<TFCapturedOutput> runCommandCapturingOutput(const char* command, int* status,
                                                                       int timeLimit, pid_t* shellProcess);


// The host path of a device path as one shell word: as it is when it holds
// only characters that need no quoting (so that on a device the command reads
// exactly as written), else between single quotes.
[[nodiscard]] std::string devicePathAsShellWord(std::string_view devicePath);

}  // namespace znt::internal
