// Error locations inside a value tree, for the codecs' messages.
#pragma once

#include <string>

#include "znt/foundation/value.h"

namespace znt::internal {

// A codec that fails deep in a tree builds the location on the way back up:
// each container prepends the step that led to the failing child.
inline void prependStep(std::string& path, const std::string& step) { path.insert(0, "/" + step); }

inline std::string keyStep(const Value& key) { return key.description(); }

inline std::string located(const std::string& what, const std::string& path) {
  return what + " at " + (path.empty() ? std::string("the top level") : path);
}

}  // namespace znt::internal
