// The logging bar: a one-line strip at the top of the screen that shows what
// scripts print. Main thread only.
//
// The bar keeps its content (the label's attributed text, its background,
// whether it is shown) and, once create() has made them, draws it into its
// window and label of the UIKit model, where the screen snapshot reads it:
//
//   bar window  a PassWindow set up for portrait, covering the main screen,
//               level UIWindowLevelStatusBar + 1, clear, no user interaction;
//               hidden while the bar is not shown
//   bar label   one line, centred, white bold 13-point system font, truncated
//               at the head, no user interaction, identified as the snapshot's
//               logging bar; at the top offset (0, or on screens taller than
//               800 points the window's top safe-area inset minus 16, not
//               below 0), at least 20 points high. From iOS 16.0 on it is laid
//               out by constraints (leading, trailing, top = window top +
//               offset); scene adoption moves the top (setTopOffset()).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ansi_converter.h"
#include "color.h"
#include "pass_window.h"
#include "znt/foundation/value.h"
#include "znt/uikit/ui_view.h"

namespace znt::debugwindow {

// How the bar's window is named in the snapshot's window tree.
inline constexpr char kBarWindowIdentifier[] = "ZNTLoggingBarWindow";

class LoggingBar {
 public:
  LoggingBar();
  ~LoggingBar();
  LoggingBar(const LoggingBar&) = delete;
  LoggingBar& operator=(const LoggingBar&) = delete;

  // Bar creation: makes the window and the label and lays them out for the
  // main screen of the device. Once only; later calls change nothing.
  void create();
  [[nodiscard]] const std::shared_ptr<PassWindow>& window() const { return window_; }
  [[nodiscard]] const std::shared_ptr<UILabel>& label() const { return label_; }
  // The label's distance from the window's top; with constraints it moves
  // the label, before iOS 16.0 there is nothing to move.
  void setTopOffset(double offset);

  // Replaces the label's text with a plain idle text (any log text and its
  // colours are dropped).
  void showIdleText(std::string_view text);
  // Replaces the label's text with a converted log line.
  void showLine(AttributedText line);
  // The label's background: a colour, or none (transparent).
  void setBackground(std::optional<Rgba> color);
  void setVisible(bool visible);

  // Called on the main thread after every change.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  [[nodiscard]] const AttributedText& text() const { return text_; }
  [[nodiscard]] const std::optional<Rgba>& background() const { return background_; }
  [[nodiscard]] bool visible() const { return visible_; }
  [[nodiscard]] const AnsiConverter& converter() const { return converter_; }

  // {"visible", "text", "background": "#rrggbbaa" | null, "runs": [{"text",
  // "color", "background", "bold", "underline"}]}
  [[nodiscard]] Value snapshot() const;

 private:
  void didChange();

  AnsiConverter converter_;  // white, bold 13-point system font
  AttributedText text_;
  std::optional<Rgba> background_ = Rgba::white(0, 0.667);
  bool visible_ = false;
  std::function<void()> changed_;

  std::shared_ptr<PassWindow> window_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<NSLayoutConstraint> topConstraint_;  // iOS 16.0 and later
};

// The attributed text of the model for a converted line.
[[nodiscard]] NSAttributedString attributedString(const AttributedText& text);

}  // namespace znt::debugwindow
