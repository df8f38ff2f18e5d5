#include "logging_bar.h"

#include "log_text.h"

namespace znt::debugwindow {

LoggingBar::LoggingBar() { showIdleText(kIdleHint); }

void LoggingBar::showIdleText(std::string_view text) {
  text_ = AttributedText{};
  if (!text.empty()) text_.runs.push_back(TextRun{std::string(text), Rgba::white(1), std::nullopt, true, Underline::None});
  didChange();
}

void LoggingBar::showLine(AttributedText line) {
  text_ = std::move(line);
  didChange();
}

void LoggingBar::setBackground(std::optional<Rgba> color) {
  background_ = color;
  didChange();
}

void LoggingBar::setVisible(bool visible) {
  visible_ = visible;
  didChange();
}

Value LoggingBar::snapshot() const {
  Array runs;
  for (const auto& run : text_.runs) {
    runs.emplace_back(Dictionary{{"text", run.text},
                                 {"color", run.color.hex()},
                                 {"background", run.background ? Value(run.background->hex()) : Value::null()},
                                 {"bold", run.bold},
                                 {"underline", static_cast<int>(run.underline)}});
  }
  return Dictionary{{"visible", visible_},
                    {"text", text_.plainText()},
                    {"background", background_ ? Value(background_->hex()) : Value::null()},
                    {"runs", std::move(runs)}};
}

}  // namespace znt::debugwindow
