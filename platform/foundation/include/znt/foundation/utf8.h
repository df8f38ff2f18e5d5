// UTF-8 validation, for every place that decides whether bytes are text.
#pragma once

#include <string_view>

namespace znt {

// Whether bytes are valid UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short. NUL bytes are valid.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

}  // namespace znt
