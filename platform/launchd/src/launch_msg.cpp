// launch_msg(): launchd's answers to "GetJobs" and "StopJob", from the device's
// job table.

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "znt/launchd/job_table.h"
#include "znt/launchd/launch.h"

namespace {

using znt::launchd::Job;

launch_data_t jobData(const Job& job) {
  launch_data_t data = launch_data_alloc(LAUNCH_DATA_DICTIONARY);
  launch_data_dict_insert(data, launch_data_new_string(job.label.c_str()), LAUNCH_JOBKEY_LABEL);
  if (job.process) launch_data_dict_insert(data, launch_data_new_integer(job.process->pid), LAUNCH_JOBKEY_PID);
  launch_data_dict_insert(data, launch_data_new_integer(job.lastExitStatus), LAUNCH_JOBKEY_LASTEXITSTATUS);
  if (!job.programArguments.empty()) {
    launch_data_t arguments = launch_data_alloc(LAUNCH_DATA_ARRAY);
    for (std::size_t i = 0; i < job.programArguments.size(); ++i) {
      launch_data_array_set_index(arguments, launch_data_new_string(job.programArguments[i].c_str()), i);
    }
    launch_data_dict_insert(data, arguments, LAUNCH_JOBKEY_PROGRAMARGUMENTS);
  }
  return data;
}

launch_data_t getJobs() {
  const auto jobs = znt::launchd::loadJobs();
  if (!jobs) return nullptr;
  launch_data_t reply = launch_data_alloc(LAUNCH_DATA_DICTIONARY);
  for (const Job& job : *jobs) launch_data_dict_insert(reply, jobData(job), job.label.c_str());
  return reply;
}

launch_data_t stopJob(const char* label) {
  bool found = false;
  const bool saved = znt::launchd::updateJobs([&](std::vector<Job>& jobs) {
    if (Job* job = znt::launchd::findJob(jobs, label)) {
      found = true;
      (void)znt::launchd::stopJob(*job, SIGTERM);  // a job that has ended is stopped already
    }
  });
  if (!saved) return nullptr;
  return launch_data_new_errno(found ? 0 : ESRCH);
}

}  // namespace

extern "C" launch_data_t launch_msg(launch_data_t request) {
  if (!request) {
    errno = EINVAL;
    return nullptr;
  }
  if (const char* name = launch_data_get_string(request); name && std::strcmp(name, LAUNCH_KEY_GETJOBS) == 0) {
    return getJobs();
  }
  if (launch_data_get_type(request) == LAUNCH_DATA_DICTIONARY && launch_data_dict_get_count(request) == 1) {
    if (const char* label = launch_data_get_string(launch_data_dict_lookup(request, LAUNCH_KEY_STOPJOB))) {
      return stopJob(label);
    }
  }
  return launch_data_new_errno(EINVAL);
}
