// The controller's texts in English and Simplified Chinese.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace znt::hidrecorder {

// The text of a key in the language the list prefers most: Chinese when the
// first language is "zh-Hans" or begins with "zh-Hans-", English otherwise
// (also for an empty list). A key the table lacks comes back unchanged.
[[nodiscard]] std::string localizedString(std::string_view key, const std::vector<std::string>& languages);

// The same with the user's preferred languages ("AppleLanguages").
[[nodiscard]] std::string localizedString(std::string_view key);

// Fills the first "%@" of a localised format with the argument.
[[nodiscard]] std::string formatted(std::string_view format, std::string_view argument);

}  // namespace znt::hidrecorder
