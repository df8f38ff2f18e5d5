#include "localization.h"

namespace znt::debugwindow {

namespace {

struct Entry {
  std::string_view key;
  std::string_view english;
  std::string_view chinese;
};

constexpr Entry kTable[] = {
    {"TASK_TERMINATED", "Task Terminated", "脚本已停止"},
    {"RECORD_DID_BEGIN", "Now Recording", "即将开始录制"},
    {"RECORD_DID_END", "Record Completed", "即将结束录制"},
    {"DMCA_BLOCK", "Target application is protected by copyright, some features of Zentara are not available.",
     "目标应用受著作权保护\nZentara 部分功能不可用"},
    {"OK", "OK", "好"},
    {"CANCEL", "Cancel", "取消"},
};

bool prefersSimplifiedChinese(const std::vector<std::string>& languages) {
  if (languages.empty()) return false;
  const std::string& first = languages.front();
  return first == "zh-Hans" || first.starts_with("zh-Hans-");
}

}  // namespace

std::string localizedString(std::string_view key, const std::vector<std::string>& preferredLanguages) {
  for (const auto& entry : kTable) {
    if (entry.key == key) {
      return std::string(prefersSimplifiedChinese(preferredLanguages) ? entry.chinese : entry.english);
    }
  }
  return std::string(key);
}

}  // namespace znt::debugwindow
