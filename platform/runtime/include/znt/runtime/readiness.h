// Launch readiness: when a simulated program counts as "finished launching".
//
// A host that others wait for (SpringBoard, which `zntsim springboard start`
// waits for) announces readiness only when its own launch is done AND every
// hold is released. An injected library whose work must be in place before
// anyone talks to the host (the overlay's message server) takes a hold in its
// load-time initialiser and releases it once that work is ready:
//
//   static auto hold = znt::runtime::holdLaunchReadiness("overlay server");
//   ... later, once the server listens:
//   znt::runtime::releaseLaunchReadiness(hold);
//
// The host calls launchFinished(callback) when its own launch is done; the
// callback runs once, at that moment when no hold is left, or else on the
// thread that releases the last hold. Holds taken after that moment do not
// delay anything.

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace znt::runtime {

using ReadinessHold = unsigned;

// Takes a hold on the host's readiness; reason names it in diagnostics.
[[nodiscard]] ReadinessHold holdLaunchReadiness(std::string reason);
// Releases a hold; releasing one twice, or one never taken, does nothing.
void releaseLaunchReadiness(ReadinessHold hold);
// The reasons of the holds not yet released.
[[nodiscard]] std::vector<std::string> pendingReadinessHolds();

// The host's side: its launch is done; ready runs once no hold is left.
void launchFinished(std::function<void()> ready);

}  // namespace znt::runtime
