// Plays HID events on the device's hid channel at their times.
//
// The injection service hands over events with a time offset counted from the
// hand-over (a lift 30 ms later, a tap's release, the steps of an
// interpolated move, a button's release). Each event is posted when its time
// comes, stamped then with the tick clock (mach_absolute_time), in the order
// of their times, and in the order they were handed over when times are
// equal. Events that are due at once are posted on the caller's thread before
// play() returns; later ones by one player thread, started when first needed.
// Deadlines are absolute (CLOCK_MONOTONIC), so lateness never adds up.
//
// The queue's lock is never held while an event is posted: a script handing
// over its next call does not wait for the player thread's post, and the
// player thread is woken only when a hand-over brings the earliest deadline
// forward (a lift due 30 ms after each touch.off never does). Posting takes a
// lock of its own, so posts leave in deadline order from either thread.
//
// A process must finish playing before the code of this library goes away:
// finish() plays what is pending (each event at its time, none later than
// kFinishLimit from the call) and ends the thread; the destructor does the
// same. discard() forgets what is pending, for tests that change the device
// root between cases.

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "znt/iokit/hid_event.h"

namespace znt {

class HIDPlayer {
 public:
  using Clock = std::chrono::steady_clock;

  // One event and its offset in seconds from the hand-over.
  struct Timed {
    double offset = 0;
    std::shared_ptr<iokit::HIDEvent> event;
  };

  // The longest finish() waits for an event that is not due yet.
  static constexpr std::chrono::seconds kFinishLimit{5};

  HIDPlayer() = default;
  ~HIDPlayer();
  HIDPlayer(const HIDPlayer&) = delete;
  HIDPlayer& operator=(const HIDPlayer&) = delete;

  void play(std::vector<Timed> events);
  void finish();
  void discard();

  // Events handed over and not posted yet.
  [[nodiscard]] std::size_t pending() const;

 private:
  struct Scheduled {
    Clock::time_point due;
    std::uint64_t order;
    std::shared_ptr<iokit::HIDEvent> event;
    // The earliest event first; equal times in hand-over order.
    friend bool operator>(const Scheduled& a, const Scheduled& b) {
      return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
  };
  using Queue = std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<>>;

  // Posts every event due by `now`, in order; takes postMutex_, then mutex_
  // only to take the due events out of the queue.
  void postDue(Clock::time_point now);
  void run();

  std::mutex postMutex_;      // one poster at a time: the channel's order
  mutable std::mutex mutex_;  // the queue, the thread's state
  std::condition_variable wake_;
  Queue queue_;
  std::size_t posting_ = 0;  // taken out of the queue, not posted yet
  std::uint64_t handedOver_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace znt
