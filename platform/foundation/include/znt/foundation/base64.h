// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

[[nodiscard]] std::string base64Encode(const Bytes& bytes);
// nullopt when text is not canonical Base64 (bad characters or padding).
[[nodiscard]] std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace znt
