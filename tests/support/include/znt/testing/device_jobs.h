// Shutting down the launchd jobs of a case's devices.
//
// Jobs are not children of the case that started them: launchd jobs run in
// their own session and outlive whoever asked for them (apps a script opened,
// a SpringBoard, the relaunched Safari). So before a case's device root goes,
// the device fixture's TearDown stops every job that still runs on any device
// inside it (the case's own, and devices the case made beneath it with
// zntsim device init), through the launchd stand-in, which signals only the
// process recorded with the job.
//
// A job left running is not a failure of the case: apps are expected to run
// until their device shuts down. One that still runs after SIGTERM, a grace,
// SIGKILL and another grace is, as is a job table that exists but cannot be
// used. A file that is no job table at all records no process, and is left
// alone (a case may write one on purpose).
#pragma once

#include <string>
#include <vector>

namespace znt::testing {

// Stops the running jobs of every device root inside folder; what went wrong,
// one line per job still running or table that could not be used.
[[nodiscard]] std::vector<std::string> stopDeviceJobs(const std::string& folder);

}  // namespace znt::testing
