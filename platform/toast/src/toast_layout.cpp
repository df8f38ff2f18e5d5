// Where a toast goes and how big it is.
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <vector>

#include "znt/toast/toast.h"
#include "znt/uikit/ui_window.h"

namespace znt::toast {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The advance of one character: half the font size for a narrow one, the
// whole size for a wide one, nothing for a combining mark or a control.
double advance(utf8proc_int32_t codePoint, double fontSize) {
  return utf8proc_charwidth(codePoint) * fontSize / 2;
}

// The widths of the lines that text breaks into within maxWidth: at line
// breaks, then greedily at spaces, and inside a word that is wider than a line.
std::vector<double> lineWidths(std::string_view text, double maxWidth, double fontSize) {
  std::vector<double> lines;
  double line = 0;       // the line so far, up to its last space
  double word = 0;       // the word being read
  double spaces = 0;     // the spaces between the line and the word
  const auto endLine = [&] {
    lines.push_back(line + (line > 0 ? spaces : 0) + word);
    line = word = spaces = 0;
  };
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t at = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (at < size) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t taken = utf8proc_iterate(bytes + at, size - at, &c);
    if (taken <= 0) {  // a byte that is no UTF-8: a replacement character
      c = 0xFFFD;
      at += 1;
    } else {
      at += taken;
    }
    if (c == '\n') {
      endLine();
      continue;
    }
    const double width = advance(c, fontSize);
    if (c == ' ') {
      if (word > 0) {
        line += (line > 0 ? spaces : 0) + word;
        word = 0;
        spaces = 0;
      }
      spaces += width;
      continue;
    }
    if ((line > 0 ? line + spaces : 0) + word + width > maxWidth) {
      if (line > 0) {  // the word moves to the next line
        lines.push_back(line);
        line = spaces = 0;
      } else if (word > 0) {  // the word alone is too wide: break it here
        lines.push_back(word);
        word = spaces = 0;
      }
    }
    word += width;
  }
  endLine();
  return lines;
}

}  // namespace

Position positionFromText(std::string_view text) {
  if (equalsIgnoringCase(text, kPositionTop)) return Position::Top;
  if (equalsIgnoringCase(text, kPositionCenter)) return Position::Center;
  return Position::Bottom;
}

CGSize toastSize(std::string_view message, CGSize viewSize, const ToastStyle& style) {
  const double maxTextWidth =
      std::max(0.0, viewSize.width * style.maxWidthPercentage - 2 * style.horizontalPadding);
  const double maxTextHeight =
      std::max(0.0, viewSize.height * style.maxHeightPercentage - 2 * style.verticalPadding);
  const auto widths = lineWidths(message, maxTextWidth, style.messageFont.pointSize);
  const double lineHeight = style.messageFont.lineHeight();
  std::size_t lines = widths.size();
  if (style.messageNumberOfLines > 0) lines = std::min<std::size_t>(lines, style.messageNumberOfLines);
  // Lines that do not fit the largest toast are cut off (at least one shows).
  lines = std::clamp<std::size_t>(static_cast<std::size_t>(maxTextHeight / lineHeight), 1, std::max<std::size_t>(lines, 1));
  const double textWidth = std::min(maxTextWidth, *std::max_element(widths.begin(), widths.end()));
  return {textWidth + 2 * style.horizontalPadding, lines * lineHeight + 2 * style.verticalPadding};
}

CGPoint toastCenter(CGSize toast, CGSize view, double topInset, Position position, const ToastStyle& style) {
  const double x = view.width / 2;
  switch (position) {
    case Position::Top:
      return {x, toast.height / 2 + topInset + style.verticalPadding + style.verticalMargin};
    case Position::Center:
      return {x, view.height / 2};
    case Position::Bottom:
      break;
  }
  return {x, view.height - toast.height / 2 - style.verticalPadding - style.verticalMargin};
}

EdgeInsets safeAreaInsets(UIView& view) {
  const UIWindow* window = view.window();
  if (!window) return {};
  return DeviceProfile::load().safeAreaInsets(window->interfaceOrientation());
}

}  // namespace znt::toast
