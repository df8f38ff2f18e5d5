// Random value trees for cross-checks of the codecs: every value kind, deep
// and wide, Unicode text, large numbers, dates, shared values. Seeded, so a
// failing tree is made again from its seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "znt/foundation/value.h"

namespace znt::testing {

// What the trees must be writable as: a property list (dates and bytes, no
// null), or JSON (null, no dates or bytes, unsigned integers above 2^63).
enum class Target { PropertyList, Json };

class TreeMaker {
 public:
  TreeMaker(std::uint64_t seed, Target target) : random_(seed), target_(target) {}

  Value tree() { return container(0); }

 private:
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

  Value container(int depth) {
    const int width = below(12) == 0 ? 20 + below(60) : below(6);
    if (below(2) == 0) {
      Array a;
      for (int i = 0; i < width; ++i) a.push_back(element(depth + 1));
      return a;
    }
    Dictionary d;
    for (int i = 0; i < width; ++i) d.set(text(), element(depth + 1));
    return d;
  }

  Value element(int depth) {
    const int pick = below(depth < 5 ? 12 : 10);
    switch (pick) {
      case 0: return below(2) == 0;
      case 1:
      case 2: return integer();
      case 3: return real();
      case 4:
      case 5: return text();
      case 6:
        if (target_ == Target::Json) return Value::null();
        return date();
      case 7: {
        if (target_ == Target::Json) return text();
        // Every one different: libplist shares equal bytes only when their
        // addresses happen to hash alike, a choice no other writer can repeat.
        Bytes b(static_cast<std::size_t>(below(4) == 0 ? 20 + below(200) : below(16)));
        for (auto& byte : b) byte = static_cast<std::uint8_t>(random_());
        ++blobs_;
        for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(blobs_ >> shift));
        return b;
      }
      case 8: return shared_[static_cast<std::size_t>(below(static_cast<int>(std::size(shared_))))];
      case 9: return depth < 40 && below(20) == 0 ? chain(depth, 1 + below(60)) : text();
      default: return container(depth);
    }
  }

  // Arrays and dictionaries each holding the next: depth without width.
  Value chain(int depth, int links) {
    if (links == 0) return integer();
    if (links % 2) return Array{chain(depth + 1, links - 1)};
    return Dictionary{{text(), chain(depth + 1, links - 1)}};
  }

  Value integer() {
    switch (below(8)) {
      case 0: return static_cast<std::int64_t>(random_());  // any 64 bits, negative half the time
      case 1: return static_cast<std::int32_t>(below(256));
      case 2: return static_cast<std::uint32_t>(random_());
      case 3: return std::numeric_limits<std::int64_t>::max();
      case 4: return std::numeric_limits<std::int64_t>::min();
      case 5: return static_cast<std::int64_t>(below(70000)) - 1000;
      case 6:
        if (target_ == Target::Json) return std::numeric_limits<std::uint64_t>::max() - random_() % 1000;
        return static_cast<std::uint16_t>(random_());
      default: return static_cast<std::int64_t>(random_() >> below(64));
    }
  }

  Value real() {
    switch (below(7)) {
      case 0: return below(1000) / 8.0;  // exact as a float
      case 1: return (static_cast<double>(random_() % 2000000) - 1000000) / 1000.0;
      case 2: {
        double d;
        do {
          const std::uint64_t bits = random_();
          std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        return d;
      }
      case 3: return below(2) ? 0.0 : -0.0;
      case 4: return static_cast<float>(random_() % 100000) / 7.0f;
      case 5: return std::ldexp(1.0, below(2000) - 1000);
      default: return std::numeric_limits<double>::denorm_min() * below(100);
    }
  }

  // Whole seconds and microseconds within libplist's 32-bit seconds.
  Value date() {
    const auto sec = static_cast<std::int32_t>(random_());
    const auto usec = below(3) == 0 ? 0 : below(1000000);
    return Date{static_cast<double>(sec) + static_cast<double>(usec) / 1000000};
  }

  Value text() {
    static const char* const pieces[] = {"a", "key", "Grüße", "世界", "👋", "\"", "\\", "\n", "\t", "\x01", "\x1f",
                                         "\x7f", " ", "é", "\u2028", "𝄞", "0", "longer piece of plain text "};
    const int n = below(6) == 0 ? below(40) : below(4);
    std::string s;
    for (int i = 0; i < n; ++i) s += pieces[below(static_cast<int>(std::size(pieces)))];
    if (target_ == Target::PropertyList) {
      // Control characters are text too, but libplist's XML reader and writer
      // (used below as the witness) change some of them; keep to printable text.
      std::erase_if(s, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t'; });
    }
    return s;
  }

  std::mt19937_64 random_;
  Target target_;
  std::uint32_t blobs_ = 0;
  // Values that recur, so that shared objects are exercised.
  const Value shared_[6] = {"shared text", std::int64_t{42}, 0.5, true, "Grüße", std::int64_t{-1}};
};

}  // namespace znt::testing
