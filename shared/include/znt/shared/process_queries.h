// Finding, and stopping, launchd jobs and processes.
//
// Three queries read launchd's job table ("GetJobs"), visiting every job with
// one JobVisitor:
//   - TFProcessIDOfApplicationXPC: the process of one job, found by app
//     bundle identifier or by label, optionally asked to stop ("StopJob");
//   - TFCopyRunningUIKitApplications: the running apps and their processes;
//   - TFStopRunningUIKitApplications: asks every running app to stop.
// An app's job is labelled "UIKitApplication:" + bundle identifier + one or
// more bracketed parts; a label of that form without "[" is skipped. Apple's
// apps are those whose identifier starts with "com.apple." (or, when shorter
// than that, is a prefix of it). When launchd gives no job table (no reply, or
// not a dictionary), the queries find nothing: 0, an empty array, nothing
// stopped.
//
// Two queries read what a command prints:
//   - TFProcessIDOfLaunchdLabel: the service whose label contains a text, in
//     what "/sbin/launchctl list" printed (kept for the whole process, read
//     again on request);
//   - TFProcessIDsMatchingCommand: the processes whose command line `grep`
//     matches, from `ps`.
//
// Process id lists are malloc'ed arrays of pid_t ending with a 0; the caller
// frees them. All queries run on the calling thread.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "znt/shared/function.h"

struct _launch_data;

namespace znt {

// Called once for every job of the table, with its label key and its value.
using JobVisitor = Function<void, char const*, _launch_data*>;

}  // namespace znt

// The process id of the first running job whose app identifier (for app jobs)
// or label (for all others) equals identifier; 0 when none. With stop set,
// a job whose process still exists is asked to stop; the id returned is the
// one it had.
[[nodiscard]] pid_t TFProcessIDOfApplicationXPC(const char* identifier, bool stop);

// Bundle identifiers of the running apps, Apple's only when includeApple is
// set. With processIDs given, it receives their process ids in the same order,
// 0-terminated.
[[nodiscard]] std::vector<std::string> TFCopyRunningUIKitApplications(bool includeApple, pid_t** processIDs);

// Asks every running app's job to stop, Apple's only when includeApple is set.
void TFStopRunningUIKitApplications(bool includeApple);

// The process id of the first service that "/sbin/launchctl list" shows
// running with label somewhere in its label; 0 when none, or when the list
// cannot be had. The list is read once and kept; refresh reads it again. With
// kill set, the process found is sent SIGKILL.
[[nodiscard]] pid_t TFProcessIDOfLaunchdLabel(const char* label, bool refresh, bool kill);

// The processes whose `ps` line (uid, gid, pid, command) `grep` matches with
// pattern (always as a pattern, given with "-e", even when it begins with
// "-"), other than those of the query itself; how many. With kill set each
// is sent SIGKILL. With processIDs given, it receives them, 0-terminated.
// 0 when the command fails (processIDs is then left alone).
[[nodiscard]] int TFProcessIDsMatchingCommand(const char* pattern, bool kill, pid_t** processIDs);

namespace znt::internal {

// Forgets the kept launchctl list, as a new process would start.
void forgetLaunchdList();

// Whether a label is an app job's: it begins with "UIKitApplication:".
[[nodiscard]] bool isApplicationLabel(std::string_view label);

// The bundle identifier of an app job's label: the text after the prefix up to
// the first "["; nullopt for other labels and for app labels without "[".
[[nodiscard]] std::optional<std::string_view> applicationIdentifierOfLabel(std::string_view label);

// Whether an identifier is one of Apple's.
[[nodiscard]] bool isAppleIdentifier(std::string_view identifier);

}  // namespace znt::internal
