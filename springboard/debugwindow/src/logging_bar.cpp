#include "logging_bar.h"

#include <algorithm>
#include <limits>

#include "log_text.h"
#include "znt/foundation/device_profile.h"
#include "znt/uikit/screen_snapshot.h"
#include "znt/uikit/ui_screen.h"

namespace znt::debugwindow {

namespace {

constexpr double kFontSize = 13;
constexpr double kMinimumHeight = 20;

UIColor uiColor(const Rgba& c) { return UIColor{c.red, c.green, c.blue, c.alpha}; }

std::optional<UIColor> uiColor(const std::optional<Rgba>& c) {
  return c ? std::optional<UIColor>(uiColor(*c)) : std::nullopt;
}

}  // namespace

NSAttributedString attributedString(const AttributedText& text) {
  NSAttributedString out;
  for (const auto& run : text.runs) {
    const UIFont font = run.bold ? UIFont::boldSystemFont(text.fontSize) : UIFont::systemFont(text.fontSize);
    out.runs.push_back(NSAttributedString::Run{out.text.size(), run.text.size(), uiColor(run.color),
                                               uiColor(run.background), font,
                                               static_cast<UnderlineStyle>(run.underline)});
    out.text += run.text;
  }
  return out;
}

LoggingBar::LoggingBar() { showIdleText(kIdleHint); }

LoggingBar::~LoggingBar() {
  if (window_) window_->setHidden(true);
}

void LoggingBar::create() {
  if (window_) return;
  const DeviceProfile profile = DeviceProfile::load();
  const CGRect screen = UIScreen::mainScreen().bounds();
  const double width = screen.size.width;

  window_ = PassWindow::make(UIInterfaceOrientationPortrait);
  window_->setIdentifier(kBarWindowIdentifier);
  window_->setFrame(CGRect{{0, 0}, screen.size});
  window_->setWindowLevel(UIWindowLevelStatusBar + 1);
  window_->setBackgroundColor(UIColor::clear());
  window_->setUserInteractionEnabled(false);

  // The window covers the screen, so its top inset is the screen's.
  const double top =
      screen.size.height > 800 ? std::max(0.0, profile.safeAreaInsets(UIInterfaceOrientationPortrait).top - 16) : 0;

  label_ = UIView::make<UILabel>();
  label_->setIdentifier(kLoggingBarIdentifier);
  label_->setFrame(CGRect{{0, top}, {width, std::numeric_limits<double>::max()}});
  label_->setTranslatesAutoresizingMaskIntoConstraints(false);
  label_->setUserInteractionEnabled(false);
  label_->setTextAlignment(NSTextAlignment::Center);
  label_->setTextColor(UIColor::white());
  label_->setFont(UIFont::boldSystemFont(kFontSize));
  label_->setNumberOfLines(1);
  label_->setLineBreakMode(NSLineBreakMode::ByTruncatingHead);
  label_->setText(kIdleHint);
  label_->sizeToFit();
  window_->addSubview(label_);
  label_->setFrame(CGRect{{0, top}, {width, std::max(label_->frame().size.height, kMinimumHeight)}});

  if (profile.systemVersionAtLeast(16)) {
    using Attribute = NSLayoutConstraint::Attribute;
    NSLayoutConstraint::make(*label_, Attribute::Leading, *window_)->setActive(true);
    NSLayoutConstraint::make(*label_, Attribute::Trailing, *window_)->setActive(true);
    topConstraint_ = NSLayoutConstraint::make(*label_, Attribute::Top, *window_, top);
    topConstraint_->setActive(true);
  }
  didChange();
}

void LoggingBar::setTopOffset(double offset) {
  if (topConstraint_) topConstraint_->setConstant(offset);
}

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

void LoggingBar::didChange() {
  if (label_) {
    label_->setAttributedText(attributedString(text_));
    label_->setBackgroundColor(uiColor(background_));
    window_->setHidden(!visible_);
  }
  if (changed_) changed_();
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
