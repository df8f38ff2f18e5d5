// NSError: a failure as the platform describes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "znt/foundation/value.h"

namespace znt {

struct NSError {
  std::string domain;
  std::int64_t code = 0;
  Value userInfo;  // a dictionary, or absent when the error has none
};

// An error travelling in a value tree, as the platform hands an NSError to a
// completion block.
class NSErrorObject : public Object {
 public:
  explicit NSErrorObject(NSError error) : error_(std::move(error)) {}
  [[nodiscard]] const NSError& error() const { return error_; }
  [[nodiscard]] std::string description() const override {
    return "Error Domain=" + error_.domain + " Code=" + std::to_string(error_.code);
  }

 private:
  NSError error_;
};

[[nodiscard]] inline Value errorValue(NSError error) {
  return Value(std::shared_ptr<const Object>(std::make_shared<NSErrorObject>(std::move(error))));
}
// The error a value holds, or null.
[[nodiscard]] inline const NSError* errorCast(const Value& value) {
  const auto* object = dynamic_cast<const NSErrorObject*>(value.asObject());
  return object ? &object->error() : nullptr;
}

}  // namespace znt
