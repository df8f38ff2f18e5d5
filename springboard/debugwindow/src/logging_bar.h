// The logging bar's content: what its label shows, its background and
// whether its window is shown. Main thread only.
//
// The bar's window and label geometry belong to the UIKit model; this is the
// state they display, in the screen snapshot's form (snapshot()).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ansi_converter.h"
#include "color.h"
#include "znt/foundation/value.h"

namespace znt::debugwindow {

class LoggingBar {
 public:
  LoggingBar();

  // Replaces the label's text with a plain idle text (any log text and its
  // colours are dropped).
  void showIdleText(std::string_view text);
  // Replaces the label's text with a converted log line.
  void showLine(AttributedText line);
  // The label's background: a colour, or none (transparent).
  void setBackground(std::optional<Rgba> color);
  void setVisible(bool visible);

  // Called on the main thread after every change, e.g. to redraw the label.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  [[nodiscard]] const AttributedText& text() const { return text_; }
  [[nodiscard]] const std::optional<Rgba>& background() const { return background_; }
  [[nodiscard]] bool visible() const { return visible_; }
  [[nodiscard]] const AnsiConverter& converter() const { return converter_; }

  // {"visible", "text", "background": "#rrggbbaa" | null, "runs": [{"text",
  // "color", "background", "bold", "underline"}]}
  [[nodiscard]] Value snapshot() const;

 private:
  AnsiConverter converter_;  // white, bold 13-point system font
  AttributedText text_;
  std::optional<Rgba> background_ = Rgba::white(0, 0.667);
  bool visible_ = false;
  std::function<void()> changed_;

  void didChange() const {
    if (changed_) changed_();
  }
};

}  // namespace znt::debugwindow
