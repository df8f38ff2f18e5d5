// NSError: a failure as the platform describes it.
#pragma once

#include <cstdint>
#include <string>

#include "znt/foundation/value.h"

namespace znt {

struct NSError {
  std::string domain;
  std::int64_t code = 0;
  Value userInfo;  // a dictionary, or absent when the error has none
};

}  // namespace znt
