#include "znt/runtime/readiness.h"

#include <map>
#include <mutex>
#include <utility>

namespace znt::runtime {

namespace {

struct Readiness {
  std::mutex mutex;
  ReadinessHold next = 1;
  std::map<ReadinessHold, std::string> holds;
  bool launched = false;
  std::function<void()> ready;  // until it has run
};

Readiness& readiness() {
  static Readiness* state = new Readiness();  // never destroyed: a release may come during exit
  return *state;
}

// Takes the callback out when its moment has come, to run it unlocked.
std::function<void()> takeDueCallback(Readiness& r) {
  if (!r.launched || !r.holds.empty() || !r.ready) return nullptr;
  return std::exchange(r.ready, nullptr);
}

}  // namespace

ReadinessHold holdLaunchReadiness(std::string reason) {
  Readiness& r = readiness();
  std::lock_guard lock(r.mutex);
  const ReadinessHold hold = r.next++;
  r.holds.emplace(hold, std::move(reason));
  return hold;
}

void releaseLaunchReadiness(ReadinessHold hold) {
  Readiness& r = readiness();
  std::function<void()> due;
  {
    std::lock_guard lock(r.mutex);
    r.holds.erase(hold);
    due = takeDueCallback(r);
  }
  if (due) due();
}

std::vector<std::string> pendingReadinessHolds() {
  Readiness& r = readiness();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> reasons;
  for (const auto& [hold, reason] : r.holds) reasons.push_back(reason);
  return reasons;
}

void launchFinished(std::function<void()> ready) {
  Readiness& r = readiness();
  std::function<void()> due;
  {
    std::lock_guard lock(r.mutex);
    r.launched = true;
    r.ready = std::move(ready);
    due = takeDueCallback(r);
  }
  if (due) due();
}

}  // namespace znt::runtime
