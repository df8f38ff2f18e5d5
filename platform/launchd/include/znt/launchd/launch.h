/* launchd's message interface, for the simulated device.
 *
 * The calls, types and keys are launchd's own: launch_data values (dictionary,
 * array, integer, string, errno...) and launch_msg() to send a request and get
 * the reply. The requests understood are the ones the toolkit sends:
 *
 *   "GetJobs"                  reply: a dictionary from label to job, each
 *                              job a dictionary with "Label", "PID" while
 *                              its process runs, "LastExitStatus" and, for
 *                              jobs that launchd can start, "ProgramArguments"
 *   {"StopJob": LABEL}         sends SIGTERM to the job's process and marks
 *                              the job stopped; reply: errno 0, or ESRCH for
 *                              an unknown label
 *
 * Any other request is answered with errno EINVAL.
 *
 * The job table behind them is the device's (znt/launchd/job_table.h), so a
 * request sees what `zntsim job ...` and `launchctl` did in other processes.
 * launch_msg() returns NULL, with errno set, when the table cannot be read:
 * to the caller that is launchd not answering.
 *
 * Ownership is launchd's: launch_data_dict_insert() and
 * launch_data_array_set_index() take the value they are given when they
 * succeed (on failure it stays the caller's); values looked up stay owned by
 * their container; the caller frees what it allocated, and each reply, with
 * launch_data_free().
 */

#ifndef ZNT_LAUNCHD_LAUNCH_H
#define ZNT_LAUNCHD_LAUNCH_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCH_KEY_GETJOBS "GetJobs"
#define LAUNCH_KEY_STOPJOB "StopJob"
#define LAUNCH_JOBKEY_LABEL "Label"
#define LAUNCH_JOBKEY_PID "PID"
#define LAUNCH_JOBKEY_PROGRAMARGUMENTS "ProgramArguments"
#define LAUNCH_JOBKEY_LASTEXITSTATUS "LastExitStatus"

typedef struct _launch_data* launch_data_t;

typedef enum {
  LAUNCH_DATA_DICTIONARY = 1,
  LAUNCH_DATA_ARRAY,
  LAUNCH_DATA_FD,
  LAUNCH_DATA_INTEGER,
  LAUNCH_DATA_REAL,
  LAUNCH_DATA_BOOL,
  LAUNCH_DATA_STRING,
  LAUNCH_DATA_OPAQUE,
  LAUNCH_DATA_ERRNO,
  LAUNCH_DATA_MACHPORT,
} launch_data_type_t;

launch_data_t launch_data_alloc(launch_data_type_t type);
void launch_data_free(launch_data_t data);
launch_data_type_t launch_data_get_type(launch_data_t data);

launch_data_t launch_data_new_string(const char* text);
launch_data_t launch_data_new_integer(long long value);
launch_data_t launch_data_new_bool(bool value);
launch_data_t launch_data_new_errno(int error);

/* The payload; 0, false or NULL when the value is of another type. */
const char* launch_data_get_string(launch_data_t data);
long long launch_data_get_integer(launch_data_t data);
bool launch_data_get_bool(launch_data_t data);
int launch_data_get_errno(launch_data_t data);

/* Dictionaries keep their insertion order; inserting an existing key
 * replaces its value in place. */
bool launch_data_dict_insert(launch_data_t dict, launch_data_t value, const char* key);
launch_data_t launch_data_dict_lookup(launch_data_t dict, const char* key);
bool launch_data_dict_remove(launch_data_t dict, const char* key);
size_t launch_data_dict_get_count(launch_data_t dict);
/* Calls visit once per entry, in order, with the entry's value and key. */
void launch_data_dict_iterate(launch_data_t dict, void (*visit)(launch_data_t value, const char* key, void* context),
                              void* context);

/* Setting an index past the end grows the array. */
bool launch_data_array_set_index(launch_data_t array, launch_data_t value, size_t index);
launch_data_t launch_data_array_get_index(launch_data_t array, size_t index);
size_t launch_data_array_get_count(launch_data_t array);

/* Sends a request to launchd; the reply, or NULL with errno set. */
launch_data_t launch_msg(launch_data_t request);

#ifdef __cplusplus
}
#endif

#endif /* ZNT_LAUNCHD_LAUNCH_H */
