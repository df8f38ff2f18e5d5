// The finger pool: the process-wide state of every finger a script can use.
//
// Fingers are numbered 1 to 30. For each the pool keeps the last thing the
// script made it do (its finger record, in script units), and one bit telling
// whether the finger is down. A record outlives its finger's lifting; only the
// bit says whether it is live. The gesture flag is open between
// touch.hand_begin and touch.hand_end, while finger calls are gathered into
// one event.
//
// Everything starts zero (free, closed) with the process. The pool is shared
// by every Lua state and coroutine of the process and is not locked: the
// module is driven from one thread.

#pragma once

#include <cstdint>

namespace znt::touch {

inline constexpr int kFingerCount = 30;

// Phases as the finger record keeps them.
enum class Phase : std::int64_t { Began = 0, Moved = 1, Ended = 2 };

// What the pool remembers of one finger, in script units.
struct FingerRecord {
  double x = 0;  // script coordinates of the orientation current when stored, truncated
  double y = 0;
  Phase phase = Phase::Began;
  double pressure = 0;  // 0 to 10000 is the useful range
  double twist = 0;     // hundredths of a half turn, -100 to 100
  std::uint32_t mask = 0;
};

class FingerPool {
 public:
  [[nodiscard]] static FingerPool& shared();

  [[nodiscard]] static constexpr bool isValidFinger(std::int64_t finger) {
    return finger >= 1 && finger <= kFingerCount;
  }
  // Callers pass valid finger numbers.
  [[nodiscard]] bool isInUse(int finger) const { return (inUse_ >> (finger - 1)) & 1u; }
  void take(int finger) { inUse_ |= 1u << (finger - 1); }
  void release(int finger) { inUse_ &= ~(1u << (finger - 1)); }
  void releaseAll() { inUse_ = 0; }
  // The lowest free finger number, or 0 when all 30 are down.
  [[nodiscard]] int lowestFree() const;
  [[nodiscard]] std::uint32_t inUseBits() const { return inUse_; }

  [[nodiscard]] FingerRecord& record(int finger) { return records_[finger - 1]; }
  [[nodiscard]] const FingerRecord& record(int finger) const { return records_[finger - 1]; }

  [[nodiscard]] bool gestureOpen() const { return gestureOpen_; }
  void setGestureOpen(bool open) { gestureOpen_ = open; }

  // Back to the state of a new process (tests).
  void reset() { *this = FingerPool(); }

 private:
  std::uint32_t inUse_ = 0;  // bit n - 1 set while finger n is down
  FingerRecord records_[kFingerCount];
  bool gestureOpen_ = false;
};

}  // namespace znt::touch
