// Running a piece of work under another effective user id, and back.
//
// The switch applies to the whole process (every thread), as the platform's
// seteuid does. Nothing is switched unless both the switch and the way back
// are allowed to this process: with saved-set-user-ID semantics an
// unprivileged process may only take its real, effective or saved user id,
// so the way back is checked before going. Should the way back fail all the
// same, the process is ended at once (abort): it never goes on under a user
// it did not start with.

#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace znt {

// Runs work with the effective user id set to user and sets it back to what
// it was. nullopt when work ran; otherwise why nothing ran, e.g. "cannot
// switch the effective user from 1234 to 501: Operation not permitted".
[[nodiscard]] std::optional<std::string> runAsEffectiveUser(uid_t user, const std::function<void()>& work);

namespace internal {

// Whether a process whose real, effective and saved user ids are given may
// set its effective user id to user and then back to effective.
[[nodiscard]] bool canSwitchEffectiveUser(uid_t real, uid_t effective, uid_t saved, uid_t user);

}  // namespace internal

}  // namespace znt
