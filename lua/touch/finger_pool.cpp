#include "finger_pool.h"

#include <bit>

namespace znt::touch {

FingerPool& FingerPool::shared() {
  static FingerPool pool;  // trivially destructible: safe to use from collectors at exit
  return pool;
}

int FingerPool::lowestFree() const {
  const std::uint32_t free = ~inUse_ & ((1u << kFingerCount) - 1);
  return free ? std::countr_zero(free) + 1 : 0;
}

}  // namespace znt::touch
