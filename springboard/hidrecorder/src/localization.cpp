#include "localization.h"

#include <array>

#include "znt/foundation/user_defaults.h"

namespace znt::hidrecorder {

namespace {

struct Entry {
  std::string_view key;
  std::string_view english;
  std::string_view chinese;
};

constexpr std::array kTable = {
    Entry{"STATUS_NOT_RUNNING", "Status: Not Running\n", "状态：未运行任何任务\n"},
    Entry{"STATUS_RUNNING", "Status: Running…\n", "状态：运行脚本中…\n"},
    Entry{"STATUS_RECORDING", "Status: Recording…\n", "状态：录制事件中…\n"},
    Entry{"STATUS_SUSPENDED", "Status: Suspended…\n", "状态：脚本暂停中…\n"},
    Entry{"CONFIRM_WILL_LAUNCH_SELECTED_SCRIPT", "Will launch selected script: “%@”, continue?",
          "即将运行选中的脚本：“%@”，是否继续？"},
    Entry{"CONFIRM_WILL_BEGIN_EVENT_RECORDING", "Will begin event recording, continue?",
          "即将开始录制系统事件，是否继续？"},
    Entry{"CHOOSE_AN_OPTION_BELOW_TO_CONTINUE", "Choose an option below to continue.", "请选择一个选项以继续。"},
    Entry{"CANCEL", "Cancel", "取消"},
    Entry{"DISMISS", "Dismiss", "忽略"},
    Entry{"BTN_LAUNCH", "▶️ Launch", "▶️ 运行脚本"},
    Entry{"BTN_RECORD", "⏺ Record", "⏺ 开始录制"},
    Entry{"BTN_CONTINUE", "⏯ Continue", "⏯ 继续运行"},
    Entry{"BTN_STOP", "⏹ Stop", "⏹ 停止运行"},
    Entry{"BTN_STOP_RECORDING", "⏹ Stop", "⏹ 停止录制"},
    Entry{"BTN_PAUSE", "⏸ Pause", "⏸ 暂停运行"},
    Entry{"SHOW_IN_ZNT", "Show in Z.N.T.P.", "在 Z.N.T.P. 中显示"},
    Entry{"ASSERTION_FAILURE", "Assertion Failure", "断言失败"},
    Entry{"UNCAUGHT_SIGNAL", "Uncaught Signal", "未捕获的信号"},
    Entry{"RUNTIME_ERROR", "Runtime Error", "运行时错误"},
    Entry{"SYNTAX_ERROR", "Syntax Error", "语法错误"},
    Entry{"INTERNAL_SERVER_ERROR", "Internal Server Error", "内部服务器错误"},
    Entry{"SERVICE_UNAVAILABLE", "Service Unavailable", "服务不可用"},
    Entry{"RECORDING_SAVED", "Recording saved at: %@", "录制结果保存于：%@"},
    Entry{"FAILED_TO_READ_SCRIPT_FILE", "Failed to Read Script File", "无法读取脚本文件"},
};

bool prefersChinese(const std::vector<std::string>& languages) {
  if (languages.empty()) return false;
  const std::string_view first = languages.front();
  return first == "zh-Hans" || first.starts_with("zh-Hans-");
}

}  // namespace

std::string localizedString(std::string_view key, const std::vector<std::string>& languages) {
  for (const auto& entry : kTable) {
    if (entry.key == key) return std::string(prefersChinese(languages) ? entry.chinese : entry.english);
  }
  return std::string(key);
}

std::string localizedString(std::string_view key) {
  return localizedString(key, NSUserDefaults::standardUserDefaults().preferredLanguages());
}

std::string formatted(std::string_view format, std::string_view argument) {
  std::string text(format);
  if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace znt::hidrecorder
