#include "znt/foundation/effective_user.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace znt {

namespace internal {

bool canSwitchEffectiveUser(uid_t real, uid_t effective, uid_t saved, uid_t user) {
  if (user == effective) return true;  // nothing to switch
  // Root may take any id; the saved id keeps root's way back.
  if (effective == 0) return real == 0 || saved == 0;
  // Unprivileged: only the real, effective or saved id, there and back (the
  // effective id is kept as the saved one when it is neither of the others).
  const bool there = user == real || user == saved;
  const bool back = effective == real || effective == saved;
  return there && back;
}

}  // namespace internal

namespace {

std::string switchError(uid_t from, uid_t to, int error) {
  return "cannot switch the effective user from " + std::to_string(from) + " to " + std::to_string(to) + ": " +
         std::strerror(error);
}

}  // namespace

std::optional<std::string> runAsEffectiveUser(uid_t user, const std::function<void()>& work) {
  uid_t real = 0, effective = 0, saved = 0;
  if (::getresuid(&real, &effective, &saved) != 0) return switchError(::geteuid(), user, errno);
  if (user == effective) {
    work();
    return std::nullopt;
  }
  if (!internal::canSwitchEffectiveUser(real, effective, saved, user)) return switchError(effective, user, EPERM);
  if (::seteuid(user) != 0) return switchError(effective, user, errno);

  // From here the process runs as user: back it goes, whatever work does.
  struct Back {
    uid_t original;
    ~Back() {
      if (::seteuid(original) == 0) return;
      const int error = errno;
      std::fprintf(stderr, "cannot switch the effective user back to %u: %s; ending the process\n",
                   static_cast<unsigned>(original), std::strerror(error));
      std::abort();
    }
  } back{effective};
  work();
  return std::nullopt;
}

}  // namespace znt
