// The overlay's texts in English and in simplified Chinese.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace znt::debugwindow {

// The text of key for a preferred-languages list: Chinese when the first
// language is "zh-Hans" or begins with "zh-Hans-", English otherwise. A key
// that is not in the table comes back unchanged.
[[nodiscard]] std::string localizedString(std::string_view key, const std::vector<std::string>& preferredLanguages);

}  // namespace znt::debugwindow
