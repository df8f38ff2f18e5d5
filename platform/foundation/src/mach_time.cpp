#include "znt/foundation/mach_time.h"

#include <time.h>

namespace {
constexpr std::uint32_t kNumer = 125;
constexpr std::uint32_t kDenom = 3;
}  // namespace

extern "C" std::uint64_t mach_absolute_time() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
  return ns / kNumer * kDenom + ns % kNumer * kDenom / kNumer;
}

extern "C" int mach_timebase_info(mach_timebase_info_t info) {
  info->numer = kNumer;
  info->denom = kDenom;
  return 0;
}
