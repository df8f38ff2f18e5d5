// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "znt/foundation/value.h"

namespace znt {

[[nodiscard]] std::string base64Encode(const Bytes& bytes);
// Appends the Base64 text of bytes to out, for text that has a prefix.
void base64Append(const Bytes& bytes, std::string& out);
// nullopt when text is not canonical Base64 (bad characters or padding).
[[nodiscard]] std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace znt
